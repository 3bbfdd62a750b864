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

#include "space.h"
#include "text.h"

namespace georender {

const char *const kPalette[16] = {
    "#000000", "#d00000", "#008000", "#0000d0", "#b07000", "#c000c0", "#008080", "#404040",
    "#808080", "#ff6060", "#40b040", "#6060ff", "#d0b000", "#ff60ff", "#40c0c0", "#a0a0a0",
};

namespace {

using geofmt::Format;
using geofmt::Record;

using geofmt::kPi;
using geofmt::kTwoPi;
using geofmt::M4;
using geofmt::V3;

// Sizes relative to the larger side of the drawing (its span): strokes,
// the chord tolerance of sampled curves, the cross of a point, the banner.
constexpr double kStroke = 0.0012;      // geometry
constexpr double kThinStroke = 0.0007;  // dimensions
constexpr double kTolerance = 0.00005;  // the most a chord strays from its curve
constexpr double kCrossSize = 0.005;
constexpr double kBannerFont = 0.02;
constexpr size_t kBannerProblems = 3;  // problems named in the banner
constexpr size_t kMaxSamples = 20000;  // per sampled curve

// Text metrics estimated without fonts: an average glyph is this wide, and
// the middle of a digit this high above the baseline, in text heights.
constexpr double kGlyphWidth = 0.56;
constexpr double kMidHeight = 0.35;

struct P2 {
    double x, y;  // SVG coordinates: y already flipped
};

P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(double k, P2 a) { return {k * a.x, k * a.y}; }
double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
double Cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
double Length(P2 a) { return std::hypot(a.x, a.y); }
P2 Unit(P2 a, P2 otherwise) {
    const double l = Length(a);
    return l > 0 && std::isfinite(l) ? P2{a.x / l, a.y / l} : otherwise;
}
P2 Normal(P2 u) { return {-u.y, u.x}; }  // u turned by a quarter turn

// One drawing primitive, in view coordinates.
//   Line       pts[0] to pts[1]
//   Polyline   pts, open;  Polygon: closed;  Fill: closed and filled
//   Circle     centre pts[0], radius r
//   Arc        a circular arc: centre pts[0], radius r, from view angle a0
//              over sweep (radians; positive turns from +x towards +y of
//              the view)
//   Ellipse    pts[0] + cos t pts[1] + sin t pts[2], t from a0 over sweep:
//              sampled when written, to a tolerance the drawing's size sets
//   Bezier     cubic segments: pts[0], then three points per segment
//   Cross      a point's mark at pts[0]
//   Text       at pts[0] (the start of the baseline, its middle or its
//              end by anchor), size, angle (degrees, SVG sense)
struct Prim {
    enum class Kind : uint8_t { Line, Polyline, Polygon, Fill, Circle, Arc, Ellipse, Bezier, Cross, Text };
    enum class Anchor : uint8_t { Start, Middle, End };
    Prim(Kind k, std::vector<P2> points) : kind(k), pts(std::move(points)) {}
    Kind kind;
    std::vector<P2> pts;
    double r = 0;
    double a0 = 0, sweep = 0;
    double size = 0;
    double angle = 0;
    Anchor anchor = Anchor::Start;
    std::string text;
};

// An element being drawn: its shapes, before they are stored.
struct Item {
    int cls = 0;     // index in kClasses
    int group = -1;  // layer, -1 for none
    std::vector<Prim> prims;
};

const char *const kClasses[] = {"point", "segment", "circle", "arc", "spline", "text", "dimension"};
constexpr int kDimensionClass = 6;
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

// The point at angle t of the unit circle, exact at the quarter turns, so
// that an arc ending on an axis ends there without a rounding residue.
P2 On_Circle(double t) {
    const double q = t / (kPi / 2), n = std::round(q);
    if (std::fabs(q - n) < 1e-12) {
        switch (static_cast<int>(std::fmod(std::fmod(n, 4.0) + 4.0, 4.0))) {
            case 0:
                return {1, 0};
            case 1:
                return {0, 1};
            case 2:
                return {-1, 0};
            default:
                return {0, -1};
        }
    }
    return {std::cos(t), std::sin(t)};
}

// Angles in (-pi, pi].
double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    if (a > kPi) a -= kTwoPi;
    if (a <= -kPi) a += kTwoPi;
    return a;
}

// Whether view angle t lies on the arc from a0 over sweep.
bool On_Sweep(double t, double a0, double sweep) {
    if (std::fabs(sweep) >= kTwoPi) return true;
    double d = std::fmod((sweep >= 0 ? t - a0 : a0 - t), kTwoPi);
    if (d < 0) d += kTwoPi;
    return d <= std::fabs(sweep);
}

// A text angle (degrees, SVG sense) turned so that the text reads from the
// bottom or from the right: within [-90, 90).
double Readable(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    degrees = std::fmod(degrees, 360.0);
    if (degrees >= 180) degrees -= 360;
    if (degrees < -180) degrees += 360;
    if (degrees >= 90) degrees -= 180;
    if (degrees < -90) degrees += 180;
    return degrees;
}

class Renderer {
public:
    Renderer(const Options &options, const std::vector<geofmt::Problem> &problems)
        : options_(options), problems_(problems) {}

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
        Store(item_, static_cast<uint64_t>(attr), a, k);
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
    static P2 Project_Direction(const M4 &m, const V3 &d) {
        const V3 w = m.Direction(d);
        return {w.x, -w.y};
    }

    // The box a text covers, estimated: its corners.
    static std::vector<P2> Text_Box(const Prim &p) {
        const double w = kGlyphWidth * p.size * static_cast<double>(p.text.size());
        const double rad = p.angle * kPi / 180.0;
        const P2 e = {std::cos(rad), std::sin(rad)}, up = {std::sin(rad), -std::cos(rad)};
        const double from = p.anchor == Prim::Anchor::Start    ? 0.0
                            : p.anchor == Prim::Anchor::Middle ? -w / 2
                                                               : -w;
        const P2 o = p.pts[0];
        return {o + from * e - 0.25 * p.size * up, o + (from + w) * e - 0.25 * p.size * up,
                o + from * e + p.size * up, o + (from + w) * e + p.size * up};
    }

    // The points that bound a primitive.
    static void Bounds(const Prim &p, const std::function<void(P2)> &at) {
        switch (p.kind) {
            case Prim::Kind::Circle:
                at(p.pts[0] - P2{p.r, p.r});
                at(p.pts[0] + P2{p.r, p.r});
                return;
            case Prim::Kind::Arc: {
                const P2 c = p.pts[0];
                at(c + p.r * P2{std::cos(p.a0), std::sin(p.a0)});
                at(c + p.r * P2{std::cos(p.a0 + p.sweep), std::sin(p.a0 + p.sweep)});
                for (int q = 0; q < 4; ++q) {
                    const double t = q * kPi / 2;
                    if (On_Sweep(t, p.a0, p.sweep)) at(c + p.r * P2{std::cos(t), std::sin(t)});
                }
                return;
            }
            case Prim::Kind::Ellipse: {
                const P2 c = p.pts[0], a = p.pts[1], b = p.pts[2];
                const auto point = [&](double t) { return c + std::cos(t) * a + std::sin(t) * b; };
                at(point(p.a0));
                at(point(p.a0 + p.sweep));
                // x and y are extreme where their derivative is 0.
                for (const double t0 : {std::atan2(b.x, a.x), std::atan2(b.y, a.y)}) {
                    for (const double t : {t0, t0 + kPi}) {
                        if (On_Sweep(t, p.a0, p.sweep)) at(point(t));
                    }
                }
                return;
            }
            case Prim::Kind::Text:
                for (const P2 &q : Text_Box(p)) at(q);
                return;
            default:  // the curves lie within their control points
                for (const P2 &q : p.pts) at(q);
                return;
        }
    }

    // Drops an element with a value that is not finite, and widens the
    // drawing's extent by the others.
    bool Keep(const Item &item) {
        for (const Prim &p : item.prims) {
            for (const P2 &q : p.pts) {
                if (!Finite(q)) return false;
            }
            for (double v : {p.r, p.a0, p.sweep, p.size, p.angle}) {
                if (!std::isfinite(v)) return false;
            }
        }
        for (const Prim &p : item.prims) Bounds(p, [this](P2 q) { Extend(q.x, q.y); });
        return true;
    }

    void Extend(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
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

    // Appends the element to its group's store: a tag (class, whether it
    // has an attribute record and whether that gives it a name), the
    // attribute index, the record index, its shapes.
    void Store(const Item &item, uint64_t attr, const Attr *a, uint64_t k) {
        std::vector<uint8_t> &to = piece_;
        to.clear();
        const bool named = a != nullptr && *names_.At(a->name_at) != 0;
        uint8_t tag = static_cast<uint8_t>(item.cls);
        if (a != nullptr) tag |= kHasAttr;
        if (!named) tag |= kHasIndex;
        Put<uint8_t>(to, tag);
        if (a != nullptr) Put<uint32_t>(to, static_cast<uint32_t>(attr));
        Put<uint64_t>(to, k);
        Put<uint8_t>(to, static_cast<uint8_t>(std::min<size_t>(item.prims.size(), 255)));
        for (size_t j = 0; j < item.prims.size() && j < 255; ++j) {
            const Prim &p = item.prims[j];
            Put<uint8_t>(to, static_cast<uint8_t>(p.kind));
            Put<uint32_t>(to, static_cast<uint32_t>(p.pts.size()));
            for (const P2 &q : p.pts) Put(to, q);
            switch (p.kind) {
                case Prim::Kind::Circle:
                    Put(to, p.r);
                    break;
                case Prim::Kind::Arc:
                    Put(to, p.r);
                    Put(to, p.a0);
                    Put(to, p.sweep);
                    break;
                case Prim::Kind::Ellipse:
                    Put(to, p.a0);
                    Put(to, p.sweep);
                    break;
                case Prim::Kind::Text:
                    Put(to, p.size);
                    Put(to, p.angle);
                    Put<uint8_t>(to, static_cast<uint8_t>(p.anchor));
                    Put<uint32_t>(to, static_cast<uint32_t>(p.text.size()));
                    to.insert(to.end(), p.text.begin(), p.text.end());
                    break;
                default:
                    break;
            }
        }
        groups_[static_cast<size_t>(item.group + 1)].Add(to);
    }

    static Prim Load_Prim(Cursor &c) {
        const auto kind = static_cast<Prim::Kind>(c.Get<uint8_t>());
        Prim p{kind, {}};
        const auto n = c.Get<uint32_t>();
        p.pts.reserve(n);
        for (uint32_t k = 0; k < n; ++k) p.pts.push_back(c.Get<P2>());
        switch (kind) {
            case Prim::Kind::Circle:
                p.r = c.Get<double>();
                break;
            case Prim::Kind::Arc:
                p.r = c.Get<double>();
                p.a0 = c.Get<double>();
                p.sweep = c.Get<double>();
                break;
            case Prim::Kind::Ellipse:
                p.a0 = c.Get<double>();
                p.sweep = c.Get<double>();
                break;
            case Prim::Kind::Text:
                p.size = c.Get<double>();
                p.angle = c.Get<double>();
                p.anchor = static_cast<Prim::Anchor>(c.Get<uint8_t>());
                p.text = c.Text(c.Get<uint32_t>());
                break;
            default:
                break;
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

    // ---- The elements ----------------------------------------------------------

    void Point(const Record &r, const M4 &m, Item &item) {
        item.prims.push_back(Prim{Prim::Kind::Cross, {Project(m.Apply(Field3(r, "x", "y", "z")))}});
    }

    void Segment(const Record &r, const M4 &m, Item &item) {
        item.prims.push_back(
            Prim{Prim::Kind::Line,
                 {Project(m.Apply(Field3(r, "start_point.x", "start_point.y", "start_point.z"))),
                  Project(m.Apply(Field3(r, "end_point.x", "end_point.y", "end_point.z")))}});
    }

    // The curve c + cos t a + sin t b (a and b in the world, through the
    // model), t from start over sweep: a circle or circular arc where the
    // view keeps it round, else an ellipse, sampled when written.
    static Prim Curve(const M4 &m, const V3 &c, const V3 &a, const V3 &b, double start, double sweep) {
        const P2 centre = Project(m.Apply(c)), va = Project_Direction(m, a), vb = Project_Direction(m, b);
        const double la = Length(va), lb = Length(vb), det = Cross(va, vb);
        const bool round = la > 0 && std::fabs(la - lb) <= 1e-9 * std::max(la, lb) &&
                           std::fabs(Dot(va, vb)) <= 1e-9 * la * lb;
        if (round && std::fabs(sweep) >= kTwoPi) {
            Prim p{Prim::Kind::Circle, {centre}};
            p.r = la;
            return p;
        }
        if (round) {
            // b is a turned a quarter turn one way or the other in the view.
            const double turn = det > 0 ? 1.0 : -1.0;
            Prim p{Prim::Kind::Arc, {centre}};
            p.r = la;
            p.a0 = std::atan2(va.y, va.x) + turn * start;
            p.sweep = turn * sweep;
            return p;
        }
        Prim p{Prim::Kind::Ellipse, {centre, va, vb}};
        p.a0 = start;
        p.sweep = sweep;
        return p;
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
        // Two axes of the circle's plane.
        V3 u = std::fabs(n.z) < 0.9 ? V3{-n.y, n.x, 0} : V3{n.z, 0, -n.x};
        const double lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        u = {u.x / lu, u.y / lu, u.z / lu};
        const V3 v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        item.prims.push_back(Curve(m, c, {radius * u.x, radius * u.y, radius * u.z},
                                   {radius * v.x, radius * v.y, radius * v.z}, 0, kTwoPi));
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
        const double rr = std::fabs(r.Real("radius"));
        double o[9];
        for (int k = 0; k < 9; ++k) o[k] = r.Real(Format("orientation[%d]", k).c_str());
        const double start = r.Real("start_angle");
        const double sweep = Sweep(start, r.Real("end_angle"), r.Real("radius"));
        if (!std::isfinite(start) || !std::isfinite(sweep)) return;
        // world = orientation . (|r| cos t, |r| sin t, 0) + centre
        Prim p =
            Curve(m, c, {o[0] * rr, o[3] * rr, o[6] * rr}, {o[1] * rr, o[4] * rr, o[7] * rr}, start, sweep);
        if (p.kind == Prim::Kind::Circle) {  // a whole turn: an arc all the same
            p.kind = Prim::Kind::Arc;
            p.a0 = 0;
            p.sweep = sweep;
        }
        item.prims.push_back(std::move(p));
    }

    // Each segment of the uniform cubic B-spline is a cubic Bezier curve
    // with the control points below; the view is an affine image of the
    // world, so the projected poles give the projected curve exactly.
    void Spline(const Record &r, const M4 &m, Item &item) {
        const int64_t first = r.Int("first_pole");
        const int64_t n = r.Int("nb_pts");
        if (first < 0 || n < 4 || static_cast<uint64_t>(first + n) > poles_.size()) return;
        const V3 *pts = poles_.data() + first;
        Prim p{Prim::Kind::Bezier, {}};
        p.pts.reserve(static_cast<size_t>(3 * (n - 3) + 1));
        const auto view = [&](int64_t k) { return Project(m.Apply(pts[k])); };
        for (int64_t s = 0; s + 3 < n; ++s) {
            const P2 p0 = view(s), p1 = view(s + 1), p2 = view(s + 2), p3 = view(s + 3);
            if (s == 0) p.pts.push_back((1.0 / 6) * (p0 + 4.0 * p1 + p2));
            p.pts.push_back((1.0 / 3) * (2.0 * p1 + p2));
            p.pts.push_back((1.0 / 3) * (p1 + 2.0 * p2));
            p.pts.push_back((1.0 / 6) * (p1 + 4.0 * p2 + p3));
        }
        item.prims.push_back(std::move(p));
    }

    // A text at world point w, written along world direction axis.
    static Prim Text_At(const M4 &m, const V3 &w, const V3 &axis, double height, std::string s) {
        Prim p{Prim::Kind::Text, {Project(m.Apply(w))}};
        const P2 d = Project_Direction(m, axis);
        p.angle = (d.x == 0 && d.y == 0) ? 0.0 : std::atan2(d.y, d.x) * 180.0 / kPi;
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

    // ---- Dimensions ------------------------------------------------------------
    //
    // A dimension's values are plane coordinates of its model: each part is
    // worked out there and taken through the model into the view. The
    // conventions are those of docs/rendering.md.

    struct Style {
        double h;          // text height
        double gap;        // between a feature and its extension line
        double overshoot;  // of an extension line past the dimension line
        double arrow;      // arrowhead length
        double half;       // half the angle between an arrowhead's sides
    };

    static Style Dimension_Style(double h, double length, double angle) {
        Style s;
        s.h = h > 0 && std::isfinite(h) ? h : 2.5;
        s.gap = 0.25 * s.h;
        s.overshoot = 0.5 * s.h;
        s.arrow = length > 0 && std::isfinite(length) ? length : 0.7 * s.h;
        s.half = angle > 0 && angle < kPi ? angle / 2 : kPi / 12;
        return s;
    }

    // Plane points and directions of the dimension, through the model.
    static P2 View_Of(const M4 &m, P2 local) { return Project(m.Apply({local.x, local.y, 0})); }

    static void Line(Item &item, const M4 &m, P2 a, P2 b) {
        item.prims.push_back(Prim{Prim::Kind::Line, {View_Of(m, a), View_Of(m, b)}});
    }

    // A filled arrowhead with its tip at tip, pointing along dir.
    static void Arrow(Item &item, const M4 &m, const Style &s, P2 tip, P2 dir) {
        const P2 base = tip - s.arrow * dir, side = (s.arrow * std::tan(s.half)) * Normal(dir);
        item.prims.push_back(
            Prim{Prim::Kind::Fill, {View_Of(m, tip), View_Of(m, base + side), View_Of(m, base - side)}});
    }

    // The width of a label, estimated.
    static double Label_Width(const Style &s, const std::string &label) {
        return kGlyphWidth * s.h * static_cast<double>(label.size());
    }

    // A label written along plane direction dir, turned to read from the
    // bottom or the right, its middle height at the plane point at; anchor
    // says which of its ends (or its middle) is there.
    static void Label(Item &item, const M4 &m, const Style &s, P2 at, P2 dir, Prim::Anchor anchor,
                      std::string label) {
        const P2 d = Project_Direction(m, {dir.x, dir.y, 0});
        const double raw = (d.x == 0 && d.y == 0) ? 0.0 : std::atan2(d.y, d.x) * 180.0 / kPi;
        Prim p{Prim::Kind::Text, {}};
        p.angle = Readable(raw);
        if (std::fabs(Wrap((p.angle - raw) * kPi / 180.0)) > kPi / 2 && anchor != Prim::Anchor::Middle) {
            anchor = anchor == Prim::Anchor::Start ? Prim::Anchor::End : Prim::Anchor::Start;
        }
        const double rad = p.angle * kPi / 180.0;
        const P2 up = {std::sin(rad), -std::cos(rad)};
        p.pts = {View_Of(m, at) - (kMidHeight * s.h) * up};
        p.size = s.h;
        p.anchor = anchor;
        p.text = std::move(label);
        item.prims.push_back(std::move(p));
    }

    // Horizontal, vertical and oblique: the measured points, extension
    // lines from them to the dimension line through the text, arrowheads at
    // its ends, the value in a break of the line at the text.
    static void Linear(Item &item, const M4 &m, const Style &s, int64_t kind, P2 p1, P2 p2, P2 t,
                       int decimals) {
        const P2 u = kind == 0 ? P2{1, 0} : kind == 1 ? P2{0, 1} : Unit(p2 - p1, P2{1, 0});
        const P2 n = Normal(u);
        const std::string label = Format("%.*f", decimals, std::fabs(Dot(p2 - p1, u)));
        for (const P2 p : {p1, p2}) {
            const double off = Dot(t - p, n);
            if (std::fabs(off) <= s.gap) continue;  // the point is on the dimension line
            const P2 e = (off > 0 ? 1.0 : -1.0) * n;
            Line(item, m, p + s.gap * e, p + (off + (off > 0 ? s.overshoot : -s.overshoot)) * n);
        }
        // Along the dimension line, the point at s is o + s u.
        const double st = Dot(t, u);
        const P2 o = t - st * u;
        const double s1 = Dot(p1, u), s2 = Dot(p2, u);
        const double lo = std::min(s1, s2), hi = std::max(s1, s2);
        const bool inside = hi - lo >= 2.5 * s.arrow;  // room for the arrows between the lines
        double from = lo, to = hi;
        if (inside) {
            Arrow(item, m, s, o + lo * u, -1.0 * u);
            Arrow(item, m, s, o + hi * u, u);
        } else {
            Arrow(item, m, s, o + lo * u, u);
            Arrow(item, m, s, o + hi * u, -1.0 * u);
            from -= 2 * s.arrow;
            to += 2 * s.arrow;
        }
        const double half = Label_Width(s, label) / 2 + 0.3 * s.h;
        from = std::min(from, st - half);
        to = std::max(to, st + half);
        if (st - half > from) Line(item, m, o + from * u, o + (st - half) * u);
        if (to > st + half) Line(item, m, o + (st + half) * u, o + to * u);
        Label(item, m, s, t, u, Prim::Anchor::Middle, label);
    }

    // An arc of the plane about c, radius r, from angle a over sweep.
    static void Plane_Arc(Item &item, const M4 &m, P2 c, double r, double a, double sweep) {
        if (sweep <= 0) return;
        item.prims.push_back(Curve(m, {c.x, c.y, 0}, {r, 0, 0}, {0, r, 0}, a, sweep));
    }

    // Between two segments: the arc about the point where their lines meet,
    // through the text, in the quarter their lines make that holds the
    // text; extension lines along the lines to the arc; arrowheads at its
    // ends; the value written level, in a break of the arc.
    static void Angular(Item &item, const M4 &m, const Style &s, const double g[8], P2 t, int decimals) {
        const P2 a1 = {g[0], g[1]}, a2 = {g[2], g[3]}, b1 = {g[4], g[5]}, b2 = {g[6], g[7]};
        const P2 da = Unit(a2 - a1, P2{0, 0}), db = Unit(b2 - b1, P2{0, 0});
        const double den = Cross(da, db);
        if (Length(da) == 0 || Length(db) == 0 || std::fabs(den) < 1e-12) {
            Label(item, m, s, t, {1, 0}, Prim::Anchor::Middle, "?\xB0");  // no angle between them
            return;
        }
        const P2 v = a1 + (Cross(b1 - a1, db) / den) * da;
        const P2 w = t - v;
        const double r = Length(w);
        if (!(r > 0)) {
            Label(item, m, s, t, {1, 0}, Prim::Anchor::Middle, "?\xB0");
            return;
        }
        const double at = std::atan2(w.y, w.x);
        double start = 0, sweep = 0;
        P2 ray1 = da, ray2 = db;
        for (const double sa : {1.0, -1.0}) {
            for (const double sb : {1.0, -1.0}) {
                const P2 ra = sa * da, rb = sb * db;
                double from = std::atan2(ra.y, ra.x), turn = std::atan2(Cross(ra, rb), Dot(ra, rb));
                P2 first = ra, second = rb;
                if (turn < 0) {
                    from += turn;
                    turn = -turn;
                    std::swap(first, second);
                }
                if (sweep == 0 && On_Sweep(at, from, turn)) {
                    start = from;
                    sweep = turn;
                    ray1 = first;
                    ray2 = second;
                }
            }
        }
        const std::string label = Format("%.*f\xB0", decimals, sweep * 180.0 / kPi);
        // The arc, broken where the level text covers it.
        const double w2 = Label_Width(s, label) / 2, h2 = s.h / 2;
        const double reach = std::hypot(w2, h2) + 0.3 * s.h;
        const double skip = 2 * std::asin(std::min(1.0, reach / (2 * r)));
        const double offset = std::fmod(at - start + 2 * kTwoPi, kTwoPi);  // of the text along the arc
        Plane_Arc(item, m, v, r, start, std::min(sweep, offset - skip));
        Plane_Arc(item, m, v, r, start + offset + skip, sweep - offset - skip);
        // Extension lines along each ray, from the segment to the arc.
        const std::pair<P2, std::pair<P2, P2>> rays[2] = {{ray1, {a1, a2}}, {ray2, {b1, b2}}};
        for (const auto &ray : rays) {
            const P2 d = ray.first;
            const double p = Dot(ray.second.first - v, d), q = Dot(ray.second.second - v, d);
            const double lo = std::min(p, q), hi = std::max(p, q);
            if (r > hi + s.gap) {
                Line(item, m, v + (hi + s.gap) * d, v + (r + s.overshoot) * d);
            } else if (r < lo - s.gap) {
                Line(item, m, v + (lo - s.gap) * d, v + std::max(0.0, r - s.overshoot) * d);
            }
        }
        const double end = start + sweep;
        const P2 tip1 = v + r * P2{std::cos(start), std::sin(start)},
                 tip2 = v + r * P2{std::cos(end), std::sin(end)};
        const P2 out1 = {std::sin(start), -std::cos(start)}, out2 = {-std::sin(end), std::cos(end)};
        const double k = r * sweep >= 2.5 * s.arrow ? 1.0 : -1.0;  // outside, pointing in, when short
        Arrow(item, m, s, tip1, k * out1);
        Arrow(item, m, s, tip2, k * out2);
        Label(item, m, s, t, {1, 0}, Prim::Anchor::Middle, label);
    }

    // The value of a radius dimension on a whole circle is its diameter,
    // with the dimension line across the circle through its centre and an
    // arrowhead at each end; on an arc, its radius, with a leader from the
    // text to the arc and an arrowhead there. The text is written level
    // beside the end of the leader.
    static void Radial(Item &item, const M4 &m, const Style &s, const double g[8], P2 t, int decimals) {
        const P2 c = {g[0], g[1]};
        const double r = std::fabs(g[2]), sa = g[3], fa = g[4];
        const bool whole = std::fabs(fa - sa) >= kTwoPi - 1e-6;
        const double mid = whole ? sa : (sa + fa) / 2;
        const P2 dir = Unit(t - c, P2{std::cos(mid), std::sin(mid)});
        const P2 q = c + r * dir;
        const bool outside = Length(t - c) > r;
        std::string label;
        if (whole) {
            label = Format("\xD8%.*f", decimals, 2 * r);  // Latin-1 diameter sign
            const P2 q2 = c - r * dir;
            Line(item, m, q2, q);
            Arrow(item, m, s, q, dir);
            Arrow(item, m, s, q2, -1.0 * dir);
            if (outside) Line(item, m, q, t);
        } else {
            label = Format("R%.*f", decimals, r);
            if (outside) {
                Line(item, m, t, q);
                Arrow(item, m, s, q, -1.0 * dir);
            } else {
                Line(item, m, c, q);
                Arrow(item, m, s, q, dir);
            }
        }
        const bool right = t.x >= c.x;
        Label(item, m, s, t + P2{right ? 0.3 * s.h : -0.3 * s.h, 0}, {1, 0},
              right ? Prim::Anchor::Start : Prim::Anchor::End, label);
    }

    void Dimension(const Record &r, const M4 &m, Item &item) {
        double g[8];
        for (int k = 0; k < 8; ++k) g[k] = r.Real(Format("geom[%d]", k).c_str());
        const P2 t = {r.Real("x"), r.Real("y")};
        const Style s = Dimension_Style(r.Real("h"), r.Real("arrows_length"), r.Real("arrows_angle"));
        const int decimals =
            static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, r.Int("nb_decimal"))));
        const int64_t kind = r.Int("kind");
        if (kind >= 0 && kind <= 2) {
            Linear(item, m, s, kind, {g[2], g[3]}, {g[6], g[7]}, t, decimals);
        } else if (kind == 3) {
            Angular(item, m, s, g, t, decimals);
        } else if (kind == 4) {
            Radial(item, m, s, g, t, decimals);
        } else if (kind == 5) {
            // A leader from the text to the point annotated.
            const P2 p = {g[2], g[3]};
            Line(item, m, t, p);
            Arrow(item, m, s, p, Unit(p - t, P2{1, 0}));
            const bool right = t.x >= p.x;
            Label(item, m, s, t + P2{right ? 0.3 * s.h : -0.3 * s.h, 0}, {1, 0},
                  right ? Prim::Anchor::Start : Prim::Anchor::End, "annotation");
        } else {
            Label(item, m, s, t, {1, 0}, Prim::Anchor::Middle, "comment");
        }
    }

    // ---- Writing ---------------------------------------------------------------

    static std::string Num(double v) { return Format("%.9g", v == 0.0 ? 0.0 : v); }  // no "-0"
    static std::string Pt(P2 p) { return Num(p.x) + "," + Num(p.y); }

    // An ellipse prim as points, each chord within tolerance of the curve.
    static std::vector<P2> Samples(const Prim &p, double tolerance) {
        const P2 c = p.pts[0], a = p.pts[1], b = p.pts[2];
        const double r = std::max(Length(a), Length(b));
        const double step = r > tolerance ? 2 * std::acos(1 - tolerance / r) : kPi / 2;
        const size_t n = static_cast<size_t>(
            std::min<double>(kMaxSamples, std::max(8.0, std::ceil(std::fabs(p.sweep) / step))));
        std::vector<P2> out;
        out.reserve(n + 1);
        const bool closed = std::fabs(p.sweep) >= kTwoPi;
        for (size_t k = 0; k < (closed ? n : n + 1); ++k) {
            const double t = p.a0 + p.sweep * static_cast<double>(k) / static_cast<double>(n);
            out.push_back(c + std::cos(t) * a + std::sin(t) * b);
        }
        return out;
    }

    static std::string Points(const std::vector<P2> &pts) {
        std::string out;
        for (const P2 &q : pts) out += (out.empty() ? "" : " ") + Pt(q);
        return out;
    }

    std::string Prim_Svg(const Prim &p, const std::string &head, const std::string &colour, double cross,
                         double tolerance) const {
        const std::string stroke = " stroke=\"" + colour + "\"";
        switch (p.kind) {
            case Prim::Kind::Line:
                return "<line" + head + " x1=\"" + Num(p.pts[0].x) + "\" y1=\"" + Num(p.pts[0].y) +
                       "\" x2=\"" + Num(p.pts[1].x) + "\" y2=\"" + Num(p.pts[1].y) + "\"" + stroke + "/>";
            case Prim::Kind::Polyline:
                return "<polyline" + head + " points=\"" + Points(p.pts) + "\"" + stroke + "/>";
            case Prim::Kind::Polygon:
                return "<polygon" + head + " points=\"" + Points(p.pts) + "\"" + stroke + "/>";
            case Prim::Kind::Fill:
                return "<polygon" + head + " points=\"" + Points(p.pts) + "\"" + stroke + " fill=\"" +
                       colour + "\"/>";
            case Prim::Kind::Circle:
                return "<circle" + head + " cx=\"" + Num(p.pts[0].x) + "\" cy=\"" + Num(p.pts[0].y) +
                       "\" r=\"" + Num(p.r) + "\"" + stroke + "/>";
            case Prim::Kind::Arc: {
                // A whole turn in two halves: an SVG arc joins two distinct points.
                const P2 c = p.pts[0];
                const auto at = [&](double t) { return c + p.r * On_Circle(t); };
                const std::string radii = " A" + Num(p.r) + "," + Num(p.r) + " 0 ";
                const std::string turn = p.sweep > 0 ? "1 " : "0 ";  // 1: the view's positive angles
                std::string d = "M" + Pt(at(p.a0));
                if (std::fabs(p.sweep) >= kTwoPi) {
                    d +=
                        radii + "0," + turn + Pt(at(p.a0 + p.sweep / 2)) + radii + "0," + turn + Pt(at(p.a0));
                } else {
                    d += radii + (std::fabs(p.sweep) > kPi ? "1," : "0,") + turn + Pt(at(p.a0 + p.sweep));
                }
                return "<path" + head + " d=\"" + d + "\"" + stroke + "/>";
            }
            case Prim::Kind::Ellipse: {
                const bool closed = std::fabs(p.sweep) >= kTwoPi;
                return std::string(closed ? "<polygon" : "<polyline") + head + " points=\"" +
                       Points(Samples(p, tolerance)) + "\"" + stroke + "/>";
            }
            case Prim::Kind::Bezier: {
                std::string d = "M" + Pt(p.pts[0]);
                for (size_t k = 1; k + 2 < p.pts.size(); k += 3) {
                    d += " C" + Pt(p.pts[k]) + " " + Pt(p.pts[k + 1]) + " " + Pt(p.pts[k + 2]);
                }
                return "<path" + head + " d=\"" + d + "\"" + stroke + "/>";
            }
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
                                  colour + "\" stroke=\"none\"";
                if (p.anchor != Prim::Anchor::Start) {
                    out += std::string(" text-anchor=\"") +
                           (p.anchor == Prim::Anchor::Middle ? "middle" : "end") + "\"";
                }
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

    // The banner's lines: what is wrong, then the first problems.
    std::vector<std::string> Banner_Lines() const {
        std::vector<std::string> lines;
        if (problems_.empty()) return lines;
        const size_t errors = geofmt::Count(problems_, geofmt::Severity::kError);
        const size_t warnings = problems_.size() - errors;
        const auto count = [](size_t n, const char *what) {
            return Format("%zu %s%s", n, what, n == 1 ? "" : "s");
        };
        if (errors > 0) {
            lines.push_back("This file has " + count(errors, "error") +
                            (warnings > 0 ? " and " + count(warnings, "warning") : std::string()) +
                            ": drawn from what could be decoded.");
        } else {
            lines.push_back("This file has " + count(warnings, "warning") + ".");
        }
        for (size_t k = 0; k < problems_.size() && k < kBannerProblems; ++k) {
            const geofmt::Problem &p = problems_[k];
            lines.push_back(Format("%soffset %llu: %s",
                                   p.severity == geofmt::Severity::kWarning ? "warning: " : "",
                                   static_cast<unsigned long long>(p.offset), p.message.c_str()));
        }
        if (problems_.size() > kBannerProblems) {
            lines.push_back(
                Format("and %zu more: geo-inspect lists them all.", problems_.size() - kBannerProblems));
        }
        return lines;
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
        // The banner takes a band above the drawing.
        const std::vector<std::string> banner = Banner_Lines();
        const auto band_of = [&banner](double side) {
            const double f = side * kBannerFont;
            return banner.empty() ? 0.0 : 1.4 * f * static_cast<double>(banner.size()) + 0.6 * f;
        };
        if (!std::isfinite(y0 - band_of(std::max(w, h))) || !std::isfinite(h + band_of(std::max(w, h)))) {
            x0 = -1, y0 = -1, w = 2, h = 2;  // extents near the largest double: no room for the band
        }
        const double span = std::max(w, h);
        const double cross = span * kCrossSize, tolerance = span * kTolerance;
        const double font = span * kBannerFont, line = 1.4 * font;
        const double band = band_of(span);
        const double top = y0 - band, full_h = h + band;
        const double px_w = w >= full_h ? 1000.0 : std::max(1.0, 1000.0 * w / full_h);
        const double px_h = w >= full_h ? std::max(1.0, 1000.0 * full_h / w) : 1000.0;
        if (!options_.fragment) out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(x0) + " " + Num(top) + " " +
                   Num(w) + " " + Num(full_h) + "\" width=\"" + Format("%.0f", px_w) + "\" height=\"" +
                   Format("%.0f", px_h) +
                   "\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke-width=\"" +
                   Num(span * kStroke) + "\">\n";
        out << Comment(options_.layer >= 0 ? Format("XY view, Y up, layer %d only", options_.layer)
                                           : std::string("XY view, Y up; one group per layer")) +
                   "\n";
        out << "<rect x=\"" + Num(x0) + "\" y=\"" + Num(top) + "\" width=\"" + Num(w) + "\" height=\"" +
                   Num(full_h) + "\" fill=\"#ffffff\" stroke=\"none\"/>\n";
        if (!banner.empty()) {
            const bool errors = geofmt::Count(problems_, geofmt::Severity::kError) > 0;
            out << Format("<g id=\"banner\" data-problems=\"%zu\">\n", problems_.size());
            out << "  <rect x=\"" + Num(x0) + "\" y=\"" + Num(top) + "\" width=\"" + Num(w) + "\" height=\"" +
                       Num(band) + "\" fill=\"" + (errors ? "#fde0e0" : "#fff3d0") + "\" stroke=\"" +
                       (errors ? "#a00000" : "#a06000") + "\"/>\n";
            // Characters that fit across, bold being wider; as ratios of the
            // span, so that a drawing of denormal size gives a number too.
            const double across = (w / span - kBannerFont) / (0.62 * kBannerFont);
            const auto fits = static_cast<size_t>(std::min(1e4, std::max(10.0, across)));
            for (size_t k = 0; k < banner.size(); ++k) {
                std::string text = banner[k];
                if (text.size() > fits) text = text.substr(0, fits - 3) + "...";
                out << "  <text x=\"" + Num(x0 + 0.5 * font) + "\" y=\"" +
                           Num(top + line * static_cast<double>(k + 1)) + "\" font-size=\"" + Num(font) +
                           "\" font-family=\"sans-serif\"" + (k == 0 ? " font-weight=\"bold\"" : "") +
                           " fill=\"" + (errors ? "#800000" : "#704000") + "\" stroke=\"none\">" +
                           geofmt::Xml_Escape(text) + "</text>\n";
            }
            out << "</g>\n";
        }
        const std::string thin = " stroke-width=\"" + Num(span * kThinStroke) + "\"";
        const std::string dashed =
            " stroke-dasharray=\"" + Num(span * kStroke * 6) + " " + Num(span * kStroke * 4) + "\"";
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
                    const uint32_t attr = (tag & kHasAttr) != 0 ? c.Get<uint32_t>() : 0;
                    const Attr *a = (tag & kHasAttr) != 0 ? &attrs_[attr] : nullptr;
                    const uint64_t record = c.Get<uint64_t>();
                    const int cls_index = tag & 0x0F;
                    const char *cls = kClasses[cls_index];
                    std::string name;
                    if ((tag & kHasIndex) != 0) {
                        name = Format("%s%llu", cls, static_cast<unsigned long long>(record));
                    } else {
                        const uint8_t *n = names_.At(a->name_at);
                        name.assign(reinterpret_cast<const char *>(n + 1), n[0]);
                    }
                    const std::string colour =
                        kPalette[static_cast<unsigned>(a != nullptr ? a->colour : 0) % 16];
                    std::string head = std::string(" class=\"") + cls + "\" data-name=\"" +
                                       geofmt::Xml_Escape(name) + "\" data-record=\"" +
                                       Format("%llu", static_cast<unsigned long long>(record)) + "\"";
                    // An element whose attribute record is missing: drawn
                    // dashed, in black, whatever its status was.
                    head +=
                        a != nullptr ? Format(" data-attr=\"%u\"", attr) : " data-attr=\"missing\"" + dashed;
                    if (cls_index == kDimensionClass) head += thin;
                    text.clear();
                    if (options_.layer < 0 && a != nullptr && (a->flags & kSeveral) != 0) {
                        text += "  " + Comment(name + " " + Note(*a)) + "\n";
                    }
                    const auto prims = c.Get<uint8_t>();
                    if (prims == 1) {
                        text += "  " + Prim_Svg(Load_Prim(c), head, colour, cross, tolerance) + "\n";
                    } else {
                        text += "  <g" + head + ">\n";
                        for (unsigned k = 0; k < prims; ++k)
                            text += "    " + Prim_Svg(Load_Prim(c), "", colour, cross, tolerance) + "\n";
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
    const std::vector<geofmt::Problem> &problems_;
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
    Renderer r(options, file.problems);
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
    Renderer r(options, outline.problems);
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
