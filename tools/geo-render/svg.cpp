// svg.cpp -- the XY view of a geometry file as SVG.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "text.h"

namespace georender {

const char *const kPalette[16] = {
    "#000000", "#d00000", "#008000", "#0000d0", "#b07000", "#c000c0", "#008080", "#404040",
    "#808080", "#ff6060", "#40b040", "#6060ff", "#d0b000", "#ff60ff", "#40c0c0", "#a0a0a0",
};

namespace {

using geofmt::Format;
using geofmt::Record;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr int kSamplesPerTurn = 72;
constexpr size_t kSplineSampleBudget = 20000;

struct V3 {
    double x, y, z;
};

// A 4x4 matrix, row-major, acting on column vectors.
struct M4 {
    double m[16];
    static M4 Identity() { return M4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
    V3 Apply(const V3 &p) const {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    V3 Apply_Direction(const V3 &d) const {
        return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                m[8] * d.x + m[9] * d.y + m[10] * d.z};
    }
};

M4 Mult(const M4 &a, const M4 &b) {
    M4 r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    }
    return r;
}

struct P2 {
    double x, y;  // SVG coordinates: y already flipped
};

// One drawing primitive.
struct Prim {
    enum class Kind { Line, Polyline, Polygon, Circle, Cross, Text };
    Prim(Kind k, std::vector<P2> points) : kind(k), pts(std::move(points)) {}
    Kind kind;
    std::vector<P2> pts;
    double r = 0;      // Circle radius
    double size = 0;   // Text font size
    double angle = 0;  // Text rotation, degrees, SVG sense
    std::string text;
};

// An element being drawn: its shapes, before they are stored.
struct Item {
    int cls = 0;     // index in kClasses
    int group = -1;  // layer, -1 for none
    std::vector<Prim> prims;
};

const char *const kClasses[] = {"point", "segment", "circle", "arc", "spline", "text", "dimension"};
// The sections drawn, in drawing order, with the class of their elements.
const std::pair<uint16_t, int> kDrawn[] = {{101, 0}, {103, 1}, {104, 2}, {105, 3},
                                           {130, 4}, {108, 5}, {109, 6}};

// What the drawing needs of an attribute record.
struct Attr {
    uint32_t name_at = 0;  // in names_: the length byte, the name, and the 32
                           // layer bytes when the element is on several layers
    int32_t model = -1;
    uint16_t colour = 0;
    int16_t group = -1;  // the lowest layer, -1 for none
    uint8_t status = 1;
    uint8_t flags = 0;  // kOnLayer, kSeveral
};
constexpr uint8_t kOnLayer = 1;  // on the layer the options ask for
constexpr uint8_t kSeveral = 2;  // on more than one layer

// How a stored element names itself.
constexpr uint8_t kHasAttr = 0x10;   // an attribute record (index follows)
constexpr uint8_t kHasIndex = 0x20;  // named by class and record index (follows)

// Bytes kept in blocks of a megabyte: growing never copies what is kept (a
// growing vector would hold its old and new buffers at once), and each
// piece added stays whole in one block, at an address that does not move.
class Blocks {
public:
    static constexpr size_t kBlock = 1u << 20;
    // Appends the piece; returns its address (block * kBlock + place).
    uint64_t Add(const std::vector<uint8_t> &piece) {
        if (blocks_.empty() || used_.back() + piece.size() > kBlock) {
            // A piece larger than a block gets a block of its own size.
            blocks_.emplace_back(new uint8_t[std::max(kBlock, piece.size())]);
            used_.push_back(0);
        }
        const uint64_t address = (blocks_.size() - 1) * kBlock + used_.back();
        if (!piece.empty()) std::memcpy(blocks_.back().get() + used_.back(), piece.data(), piece.size());
        used_.back() += piece.size();
        return address;
    }
    const uint8_t *At(uint64_t address) const {
        return blocks_[static_cast<size_t>(address / kBlock)].get() + address % kBlock;
    }
    bool Empty() const { return blocks_.empty(); }
    size_t Count() const { return blocks_.size(); }
    const uint8_t *Block(size_t k) const { return blocks_[k].get(); }
    size_t Used(size_t k) const { return used_[k]; }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<size_t> used_;
};

template <class T>
void Put(std::vector<uint8_t> &to, T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    to.insert(to.end(), b, b + sizeof v);
}

// Reads back what Put stored.
class Cursor {
public:
    Cursor(const uint8_t *from, size_t n) : p_(from), end_(from + n) {}
    bool More() const { return p_ < end_; }
    template <class T>
    T Get() {
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    std::string Text(size_t n) {
        std::string s(reinterpret_cast<const char *>(p_), n);
        p_ += n;
        return s;
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

bool Finite(const P2 &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Renderer {
public:
    explicit Renderer(const Options &options) : options_(options) {}

    // The number of attribute records to come, when known.
    void Expect_Attributes(uint64_t n) { attrs_.reserve(static_cast<size_t>(n)); }

    // The records of the first attribute section, in order; then those of
    // the first model section and of the first pole section; then the
    // elements, section by section in kDrawn's order.
    void Attribute(const Record &r) {
        Attr a;
        a.status = static_cast<uint8_t>(r.Int("status"));
        a.colour = static_cast<uint16_t>(r.Int("colour"));
        a.model = static_cast<int32_t>(r.Int("model"));
        const geofmt::Field *n = r.Find("name");
        const geofmt::Field *l = r.Find("layers");
        const std::vector<int> none;
        const std::vector<int> &layers = l != nullptr ? l->layers : none;
        if (!layers.empty()) a.group = static_cast<int16_t>(layers.front());  // the list is ascending
        if (std::find(layers.begin(), layers.end(), options_.layer) != layers.end()) a.flags |= kOnLayer;
        if (layers.size() > 1) a.flags |= kSeveral;
        const std::string &name = n != nullptr ? n->text : std::string();
        piece_.assign(1, static_cast<uint8_t>(name.size()));
        piece_.insert(piece_.end(), name.begin(), name.end());
        if (layers.size() > 1) {
            uint8_t bits[32] = {};
            for (int k : layers) bits[k / 8] = static_cast<uint8_t>(bits[k / 8] | (0x80 >> (k % 8)));
            piece_.insert(piece_.end(), bits, bits + 32);
        }
        const uint64_t at = names_.Add(piece_);
        if (at > UINT32_MAX) throw std::length_error("attribute names beyond 4 GB");
        a.name_at = static_cast<uint32_t>(at);
        attrs_.push_back(a);
    }

    // mat_tot of every model: its parent's mat_tot times its own mat_local.
    // A parent that does not come before its model is ignored (no loops).
    void Model(const Record &r) {
        static const char *const kMat[16] = {
            "mat_local[0]",  "mat_local[1]",  "mat_local[2]",  "mat_local[3]",
            "mat_local[4]",  "mat_local[5]",  "mat_local[6]",  "mat_local[7]",
            "mat_local[8]",  "mat_local[9]",  "mat_local[10]", "mat_local[11]",
            "mat_local[12]", "mat_local[13]", "mat_local[14]", "mat_local[15]"};
        M4 local{};
        for (int k = 0; k < 16; ++k) local.m[k] = r.Real(kMat[k]);
        const Attr *a = Attr_Of(r.Int("attr_index"));
        const int parent = a != nullptr ? a->model : -1;
        const size_t j = models_.size();
        if (parent >= 0 && static_cast<size_t>(parent) < j) {
            models_.push_back(Mult(models_[static_cast<size_t>(parent)], local));
        } else {
            models_.push_back(local);
        }
    }

    void Pole(const Record &r) { poles_.push_back(Field3(r, "x", "y", "z")); }

    // Record k of the first section of code, of class cls (in kClasses).
    void Element(uint16_t code, int cls, uint64_t k, const Record &r) {
        const int64_t attr = r.Int("attr_index");
        const Attr *a = Attr_Of(attr);
        if (a != nullptr && (a->status == 0 || a->status == 2)) return;
        if (options_.layer >= 0 && (a == nullptr || (a->flags & kOnLayer) == 0)) return;
        item_.cls = cls;
        item_.group = options_.layer >= 0 ? options_.layer : (a != nullptr ? a->group : -1);
        item_.prims.clear();
        const M4 &m = Model_Of(a);
        switch (code) {
            case 101:
                Point(r, m, item_);
                break;
            case 103:
                Segment(r, m, item_);
                break;
            case 104:
                Circle(r, m, item_);
                break;
            case 105:
                Arc(r, m, item_);
                break;
            case 130:
                Spline(r, m, item_);
                break;
            case 108:
                Text(r, m, item_);
                break;
            case 109:
                Dimension(r, m, item_);
                break;
            default:
                break;
        }
        if (item_.prims.empty() || !Keep(item_)) return;
        Store(item_, a != nullptr ? static_cast<uint64_t>(attr) : 0, a, k);
    }

    void Write(geofmt::Out &out) const { Emit(out); }

private:
    const Attr *Attr_Of(int64_t index) const {
        if (index < 0 || static_cast<uint64_t>(index) >= attrs_.size()) return nullptr;
        return &attrs_[static_cast<size_t>(index)];
    }

    const M4 &Model_Of(const Attr *a) const {
        static const M4 identity = M4::Identity();
        if (a == nullptr || a->model < 0 || static_cast<size_t>(a->model) >= models_.size()) {
            return identity;
        }
        return models_[static_cast<size_t>(a->model)];
    }

    static P2 Project(const V3 &w) { return {w.x, -w.y}; }

    // Drops an element with a coordinate that is not finite, and widens the
    // drawing's extent by the others.
    bool Keep(const Item &item) {
        for (const Prim &p : item.prims) {
            for (const P2 &q : p.pts) {
                if (!Finite(q)) return false;
            }
            if (!std::isfinite(p.r) || !std::isfinite(p.size) || !std::isfinite(p.angle)) return false;
        }
        for (const Prim &p : item.prims) {
            for (const P2 &q : p.pts) {
                const double reach = p.kind == Prim::Kind::Circle ? p.r : 0.0;
                Extend(q.x - reach, q.y - reach);
                Extend(q.x + reach, q.y + reach);
            }
        }
        return true;
    }

    void Extend(double x, double y) {
        if (!have_extent_) {
            min_x_ = max_x_ = x;
            min_y_ = max_y_ = y;
            have_extent_ = true;
            return;
        }
        min_x_ = std::min(min_x_, x);
        max_x_ = std::max(max_x_, x);
        min_y_ = std::min(min_y_, y);
        max_y_ = std::max(max_y_, y);
    }

    // Appends the element to its group's store: a tag (class and how it is
    // named), the attribute index and/or the record index, its shapes.
    void Store(const Item &item, uint64_t attr, const Attr *a, uint64_t k) {
        std::vector<uint8_t> &to = piece_;
        to.clear();
        const bool named = a != nullptr && *names_.At(a->name_at) != 0;
        uint8_t tag = static_cast<uint8_t>(item.cls);
        if (a != nullptr) tag |= kHasAttr;
        if (!named) tag |= kHasIndex;
        Put<uint8_t>(to, tag);
        if (a != nullptr) Put<uint32_t>(to, static_cast<uint32_t>(attr));
        if (!named) Put<uint64_t>(to, k);
        Put<uint8_t>(to, static_cast<uint8_t>(item.prims.size()));
        for (const Prim &p : item.prims) {
            Put<uint8_t>(to, static_cast<uint8_t>(p.kind));
            switch (p.kind) {
                case Prim::Kind::Line:
                    Put(to, p.pts[0]);
                    Put(to, p.pts[1]);
                    break;
                case Prim::Kind::Polyline:
                case Prim::Kind::Polygon:
                    Put<uint32_t>(to, static_cast<uint32_t>(p.pts.size()));
                    for (const P2 &q : p.pts) Put(to, q);
                    break;
                case Prim::Kind::Circle:
                    Put(to, p.pts[0]);
                    Put(to, p.r);
                    break;
                case Prim::Kind::Cross:
                    Put(to, p.pts[0]);
                    break;
                case Prim::Kind::Text:
                    Put(to, p.pts[0]);
                    Put(to, p.size);
                    Put(to, p.angle);
                    Put<uint32_t>(to, static_cast<uint32_t>(p.text.size()));
                    to.insert(to.end(), p.text.begin(), p.text.end());
                    break;
            }
        }
        groups_[static_cast<size_t>(item.group + 1)].Add(to);
    }

    static Prim Load_Prim(Cursor &c) {
        const auto kind = static_cast<Prim::Kind>(c.Get<uint8_t>());
        Prim p{kind, {}};
        switch (kind) {
            case Prim::Kind::Line:
                p.pts = {c.Get<P2>(), c.Get<P2>()};
                break;
            case Prim::Kind::Polyline:
            case Prim::Kind::Polygon: {
                const auto n = c.Get<uint32_t>();
                p.pts.reserve(n);
                for (uint32_t k = 0; k < n; ++k) p.pts.push_back(c.Get<P2>());
                break;
            }
            case Prim::Kind::Circle:
                p.pts = {c.Get<P2>()};
                p.r = c.Get<double>();
                break;
            case Prim::Kind::Cross:
                p.pts = {c.Get<P2>()};
                break;
            case Prim::Kind::Text: {
                p.pts = {c.Get<P2>()};
                p.size = c.Get<double>();
                p.angle = c.Get<double>();
                p.text = c.Text(c.Get<uint32_t>());
                break;
            }
        }
        return p;
    }

    // "also on layers ..." for an element on several layers.
    std::string Note(const Attr &a) const {
        const uint8_t *name = names_.At(a.name_at);
        const uint8_t *bits = name + 1 + name[0];
        std::string others;
        for (int n = a.group + 1; n < 256; ++n) {
            if (geofmt::Layer_Set(bits, n)) others += Format(" %d", n);
        }
        return Format("also on layers%s; drawn in the group of its lowest layer", others.c_str());
    }

    static V3 Field3(const Record &r, const char *x, const char *y, const char *z) {
        return {r.Real(x), r.Real(y), r.Real(z)};
    }

    void Point(const Record &r, const M4 &m, Item &item) {
        Prim p{Prim::Kind::Cross, {Project(m.Apply(Field3(r, "x", "y", "z")))}};
        item.prims.push_back(std::move(p));
    }

    void Segment(const Record &r, const M4 &m, Item &item) {
        Prim p{Prim::Kind::Line,
               {Project(m.Apply(Field3(r, "start_point.x", "start_point.y", "start_point.z"))),
                Project(m.Apply(Field3(r, "end_point.x", "end_point.y", "end_point.z")))}};
        item.prims.push_back(std::move(p));
    }

    void Circle(const Record &r, const M4 &m, Item &item) {
        const V3 c = Field3(r, "centre.x", "centre.y", "centre.z");
        V3 n = Field3(r, "normal.x", "normal.y", "normal.z");
        const double radius = std::fabs(r.Real("radius"));
        double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(len > 0.0) || !std::isfinite(len)) {
            n = {0, 0, 1};
            len = 1;
        }
        n = {n.x / len, n.y / len, n.z / len};
        // A circle in a plane parallel to XY, placed by a similarity in XY,
        // stays a circle in the view.
        const double ax = m.m[0], ay = m.m[4], bx = m.m[1], by = m.m[5];
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        const bool flat = std::fabs(n.x) < 1e-9 && std::fabs(n.y) < 1e-9;
        const bool similar = std::fabs(la - lb) <= 1e-9 * std::max(1.0, la) &&
                             std::fabs(ax * bx + ay * by) <= 1e-9 * std::max(1.0, la * lb);
        if (flat && similar) {
            Prim p{Prim::Kind::Circle, {Project(m.Apply(c))}};
            p.r = radius * la;
            item.prims.push_back(std::move(p));
            return;
        }
        // Otherwise an ellipse in the view: sample the circle in its plane.
        V3 u = std::fabs(n.z) < 0.9 ? V3{-n.y, n.x, 0} : V3{0, -n.z, n.y};
        const double lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        u = {u.x / lu, u.y / lu, u.z / lu};
        const V3 v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        Prim p{Prim::Kind::Polygon, {}};
        for (int k = 0; k < kSamplesPerTurn; ++k) {
            const double a = kTwoPi * k / kSamplesPerTurn;
            const double cu = radius * std::cos(a), sv = radius * std::sin(a);
            p.pts.push_back(Project(
                m.Apply({c.x + cu * u.x + sv * v.x, c.y + cu * u.y + sv * v.y, c.z + cu * u.z + sv * v.z})));
        }
        item.prims.push_back(std::move(p));
    }

    // The arc runs from start_angle to end_angle in its own plane,
    // counter-clockwise for a positive radius, clockwise for a negative one;
    // a difference of a whole turn is a full circle.
    static double Sweep(double start, double end, double radius) {
        const double d = end - start;
        if (std::fabs(std::fabs(d) - kTwoPi) <= 1e-4) return radius < 0 ? -kTwoPi : kTwoPi;
        double w = radius < 0 ? start - end : d;
        w = std::fmod(w, kTwoPi);
        if (w < 0) w += kTwoPi;
        return radius < 0 ? -w : w;
    }

    void Arc(const Record &r, const M4 &m, Item &item) {
        const V3 c = Field3(r, "centre.x", "centre.y", "centre.z");
        const double radius = r.Real("radius");
        double o[9];
        for (int k = 0; k < 9; ++k) o[k] = r.Real(Format("orientation[%d]", k).c_str());
        const double start = r.Real("start_angle");
        const double sweep = Sweep(start, r.Real("end_angle"), radius);
        if (!std::isfinite(start) || !std::isfinite(sweep)) return;
        const int n = std::max(8, static_cast<int>(std::ceil(std::fabs(sweep) / kTwoPi * kSamplesPerTurn)));
        const double rr = std::fabs(radius);
        Prim p{Prim::Kind::Polyline, {}};
        for (int k = 0; k <= n; ++k) {
            const double a = start + sweep * k / n;
            const double u = rr * std::cos(a), v = rr * std::sin(a);
            // world = orientation . (u, v, 0) + centre
            const V3 w = {o[0] * u + o[1] * v + c.x, o[3] * u + o[4] * v + c.y, o[6] * u + o[7] * v + c.z};
            p.pts.push_back(Project(m.Apply(w)));
        }
        item.prims.push_back(std::move(p));
    }

    void Spline(const Record &r, const M4 &m, Item &item) {
        const int64_t first = r.Int("first_pole");
        const int64_t n = r.Int("nb_pts");
        if (first < 0 || n < 4 || static_cast<uint64_t>(first + n) > poles_.size()) return;
        const V3 *pts = poles_.data() + first;
        const size_t segments = static_cast<size_t>(n - 3);
        const size_t steps = std::max<size_t>(2, std::min<size_t>(16, kSplineSampleBudget / segments));
        Prim p{Prim::Kind::Polyline, {}};
        for (size_t s = 0; s < segments; ++s) {
            for (size_t k = s == 0 ? 0 : 1; k <= steps; ++k) {
                const double t = static_cast<double>(k) / static_cast<double>(steps);
                const double t2 = t * t, t3 = t2 * t;
                const double b0 = (1 - 3 * t + 3 * t2 - t3) / 6, b1 = (4 - 6 * t2 + 3 * t3) / 6;
                const double b2 = (1 + 3 * t + 3 * t2 - 3 * t3) / 6, b3 = t3 / 6;
                const V3 &p0 = pts[s], &p1 = pts[s + 1], &p2 = pts[s + 2], &p3 = pts[s + 3];
                const V3 w = {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                              b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                              b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
                p.pts.push_back(Project(m.Apply(w)));
            }
        }
        item.prims.push_back(std::move(p));
    }

    // A text prim at world point w, written along world direction axis.
    static Prim Text_At(const M4 &m, const V3 &w, const V3 &axis, double height, std::string s) {
        Prim p{Prim::Kind::Text, {Project(m.Apply(w))}};
        const V3 d = m.Apply_Direction(axis);
        p.angle = (d.x == 0 && d.y == 0) ? 0.0 : std::atan2(-d.y, d.x) * 180.0 / kPi;
        p.size = height > 0 ? height : 1.0;
        p.text = std::move(s);
        return p;
    }

    void Text(const Record &r, const M4 &m, Item &item) {
        const geofmt::Field *s = r.Find("text");
        const double height = r.Find("height") != nullptr ? r.Real("height") : 1.0;
        item.prims.push_back(Text_At(m, Field3(r, "x", "y", "z"),
                                     Field3(r, "x_axis.x", "x_axis.y", "x_axis.z"), height,
                                     s != nullptr ? s->text : std::string()));
    }

    void Dimension(const Record &r, const M4 &m, Item &item) {
        double g[8];
        for (int k = 0; k < 8; ++k) g[k] = r.Real(Format("geom[%d]", k).c_str());
        const V3 at = {r.Real("x"), r.Real("y"), 0};
        const double h = r.Real("h");
        const int decimals =
            static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, r.Int("nb_decimal"))));
        const int64_t kind = r.Int("kind");
        std::string label;
        if (kind >= 0 && kind <= 2) {
            const V3 s = {g[2], g[3], 0}, e = {g[6], g[7], 0};
            item.prims.push_back(Prim{Prim::Kind::Line, {Project(m.Apply(s)), Project(m.Apply(e))}});
            label = Format("%.*f", decimals, std::hypot(e.x - s.x, e.y - s.y));
        } else if (kind == 4) {
            // From the centre, one radius towards the text (or at the start
            // angle when the text sits on the centre).
            const V3 c = {g[0], g[1], 0};
            double dx = at.x - c.x, dy = at.y - c.y;
            const double len = std::hypot(dx, dy);
            if (len > 0 && std::isfinite(len)) {
                dx /= len;
                dy /= len;
            } else {
                dx = std::cos(g[3]);
                dy = std::sin(g[3]);
            }
            const V3 e = {c.x + g[2] * dx, c.y + g[2] * dy, 0};
            item.prims.push_back(Prim{Prim::Kind::Line, {Project(m.Apply(c)), Project(m.Apply(e))}});
            label = Format("R%.*f", decimals, std::fabs(static_cast<double>(g[2])));
        } else if (kind == 3) {
            const double a1 = std::atan2(g[3] - g[1], g[2] - g[0]);
            const double a2 = std::atan2(g[7] - g[5], g[6] - g[4]);
            double a = std::fabs(a2 - a1);
            if (a > kPi) a = kTwoPi - a;
            label = Format("%.*f\xB0", decimals, a * 180.0 / kPi);  // Latin-1 degree sign
        } else {
            label = kind == 5 ? "annotation" : "comment";
        }
        item.prims.push_back(Text_At(m, at, V3{1, 0, 0}, h, label));
    }

    static std::string Num(double v) { return Format("%.9g", v == 0.0 ? 0.0 : v); }  // no "-0"

    std::string Prim_Svg(const Prim &p, const std::string &head, const std::string &colour,
                         double cross) const {
        const std::string stroke = " stroke=\"" + colour +
                                   "\" fill=\"none\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";
        switch (p.kind) {
            case Prim::Kind::Line:
                return "<line" + head + " x1=\"" + Num(p.pts[0].x) + "\" y1=\"" + Num(p.pts[0].y) +
                       "\" x2=\"" + Num(p.pts[1].x) + "\" y2=\"" + Num(p.pts[1].y) + "\"" + stroke + "/>";
            case Prim::Kind::Polyline:
            case Prim::Kind::Polygon: {
                std::string pts;
                for (const P2 &q : p.pts) pts += (pts.empty() ? "" : " ") + Num(q.x) + "," + Num(q.y);
                return std::string(p.kind == Prim::Kind::Polygon ? "<polygon" : "<polyline") + head +
                       " points=\"" + pts + "\"" + stroke + "/>";
            }
            case Prim::Kind::Circle:
                return "<circle" + head + " cx=\"" + Num(p.pts[0].x) + "\" cy=\"" + Num(p.pts[0].y) +
                       "\" r=\"" + Num(p.r) + "\"" + stroke + "/>";
            case Prim::Kind::Cross: {
                const P2 q = p.pts[0];
                return "<path" + head + " d=\"M" + Num(q.x - cross) + "," + Num(q.y) + " H" +
                       Num(q.x + cross) + " M" + Num(q.x) + "," + Num(q.y - cross) + " V" + Num(q.y + cross) +
                       "\"" + stroke + "/>";
            }
            case Prim::Kind::Text: {
                const P2 q = p.pts[0];
                std::string out = "<text" + head + " x=\"" + Num(q.x) + "\" y=\"" + Num(q.y) +
                                  "\" font-size=\"" + Num(p.size) + "\" font-family=\"sans-serif\" fill=\"" +
                                  colour + "\"";
                if (p.angle != 0.0) {
                    out += " transform=\"rotate(" + Num(p.angle) + " " + Num(q.x) + " " + Num(q.y) + ")\"";
                }
                return out + ">" + geofmt::Xml_Escape(p.text) + "</text>";
            }
        }
        return "";
    }

    static std::string Comment(const std::string &s) {
        std::string t = geofmt::Xml_Escape(s);
        // "--" may not appear inside a comment.
        for (size_t k = t.find("--"); k != std::string::npos; k = t.find("--", k)) t.replace(k, 2, "- ");
        if (!t.empty() && t.back() == '-') t += ' ';
        return "<!-- " + t + " -->";
    }

    void Emit(geofmt::Out &out) const {
        double x0 = -1, y0 = -1, w = 2, h = 2;
        if (have_extent_) {
            const double span = std::max(max_x_ - min_x_, max_y_ - min_y_);
            const double margin = span > 0 && std::isfinite(span) ? span * 0.05 : 1.0;
            x0 = min_x_ - margin;
            y0 = min_y_ - margin;
            w = (max_x_ - min_x_) + 2 * margin;
            h = (max_y_ - min_y_) + 2 * margin;
            if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h) ||
                !(w > 0) || !(h > 0)) {
                x0 = -1, y0 = -1, w = 2, h = 2;
            }
        }
        const double cross = std::max(w, h) * 0.005;
        const double px_w = w >= h ? 1000.0 : std::max(1.0, 1000.0 * w / h);
        const double px_h = w >= h ? std::max(1.0, 1000.0 * h / w) : 1000.0;
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(x0) + " " + Num(y0) + " " +
                   Num(w) + " " + Num(h) + "\" width=\"" + Format("%.0f", px_w) + "\" height=\"" +
                   Format("%.0f", px_h) + "\">\n";
        out << Comment(options_.layer >= 0 ? Format("XY view, Y up, layer %d only", options_.layer)
                                           : std::string("XY view, Y up; one group per layer")) +
                   "\n";
        out << "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y0) + "\" width=\"" + Num(w) + "\" height=\"" +
                   Num(h) + "\" fill=\"#ffffff\"/>\n";
        // Layers in ascending order, the elements on no layer last.
        for (int g = 0; g <= 256; ++g) {
            const int group = g < 256 ? g : -1;
            const Blocks &items = groups_[static_cast<size_t>(group + 1)];
            if (items.Empty()) continue;
            out << (group >= 0 ? Format("<g id=\"layer-%d\" data-layer=\"%d\">\n", group, group)
                               : std::string("<g id=\"no-layer\">\n"));
            std::string text;
            for (size_t b = 0; b < items.Count(); ++b) {
                for (Cursor c(items.Block(b), items.Used(b)); c.More();) {
                    const auto tag = c.Get<uint8_t>();
                    const Attr *a = (tag & kHasAttr) != 0 ? &attrs_[c.Get<uint32_t>()] : nullptr;
                    const char *cls = kClasses[tag & 0x0F];
                    std::string name;
                    if ((tag & kHasIndex) != 0) {
                        name = Format("%s%llu", cls, static_cast<unsigned long long>(c.Get<uint64_t>()));
                    } else {
                        const uint8_t *n = names_.At(a->name_at);
                        name.assign(reinterpret_cast<const char *>(n + 1), n[0]);
                    }
                    const std::string colour =
                        kPalette[static_cast<unsigned>(a != nullptr ? a->colour : 0) % 16];
                    const std::string head =
                        std::string(" class=\"") + cls + "\" data-name=\"" + geofmt::Xml_Escape(name) + "\"";
                    text.clear();
                    if (options_.layer < 0 && a != nullptr && (a->flags & kSeveral) != 0) {
                        text += "  " + Comment(name + " " + Note(*a)) + "\n";
                    }
                    const auto prims = c.Get<uint8_t>();
                    if (prims == 1) {
                        text += "  " + Prim_Svg(Load_Prim(c), head, colour, cross) + "\n";
                    } else {
                        text += "  <g" + head + ">\n";
                        for (unsigned k = 0; k < prims; ++k)
                            text += "    " + Prim_Svg(Load_Prim(c), "", colour, cross) + "\n";
                        text += "  </g>\n";
                    }
                    out << text;
                }
            }
            out << "</g>\n";
        }
        out << "</svg>\n";
    }

    const Options &options_;
    std::vector<Attr> attrs_;
    Blocks names_;
    std::vector<M4> models_;
    std::vector<V3> poles_;
    Item item_;
    Blocks groups_[257];  // by group + 1: the stored elements
    std::vector<uint8_t> piece_;
    bool have_extent_ = false;
    double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
};

template <class Visit>
void Feed(Renderer &r, uint64_t attributes, const Visit &records_of) {
    r.Expect_Attributes(attributes);
    records_of(10, [&r](uint64_t, const Record &rec) { r.Attribute(rec); });
    records_of(107, [&r](uint64_t, const Record &rec) { r.Model(rec); });
    records_of(132, [&r](uint64_t, const Record &rec) { r.Pole(rec); });
    for (const auto &d : kDrawn) {
        records_of(d.first,
                   [&r, &d](uint64_t k, const Record &rec) { r.Element(d.first, d.second, k, rec); });
    }
}

}  // namespace

std::string Render_Svg(const geofmt::File &file, const Options &options) {
    Renderer r(options);
    const geofmt::Section *attributes = file.Find_Section(10);
    Feed(r, attributes != nullptr ? attributes->records.size() : 0,
         [&file](uint16_t code, const std::function<void(uint64_t, const Record &)> &visit) {
             const geofmt::Section *s = file.Find_Section(code);
             if (s == nullptr) return;
             for (size_t k = 0; k < s->records.size(); ++k) visit(k, s->records[k]);
         });
    geofmt::Out out;
    r.Write(out);
    return out.Text();
}

void Render_Svg(geofmt::Source &source, const geofmt::Outline &outline, const Options &options,
                geofmt::Out &out) {
    Renderer r(options);
    const geofmt::SectionHead *attributes = outline.Find_Section(10);
    Feed(r, attributes != nullptr ? attributes->found : 0,
         [&](uint16_t code, const std::function<void(uint64_t, const Record &)> &visit) {
             const geofmt::SectionHead *s = outline.Find_Section(code);
             if (s == nullptr) return;
             uint64_t k = 0;
             geofmt::Read_Records(source, *s, [&](const Record &rec) { visit(k++, rec); });
         });
    r.Write(out);
}

}  // namespace georender
