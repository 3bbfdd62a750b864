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

using geofmt::kPi;
using geofmt::kTwoPi;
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

struct P2 {
    double x, y;  // SVG coordinates: y already flipped
};

P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(double k, P2 a) { return {k * a.x, k * a.y}; }
double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
double Cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
double Length(P2 a) { return std::hypot(a.x, a.y); }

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
//              end by anchor), pts[1] and pts[2] the view images of its
//              unit writing and up directions, size its height, r its
//              width in heights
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

// UTF-8 text for XML character data or an attribute value: markup
// escaped (the scene has already replaced control characters).
std::string Xml_Utf8(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        switch (ch) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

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

// Whether view angle t lies on the arc from a0 over sweep.
bool On_Sweep(double t, double a0, double sweep) {
    if (std::fabs(sweep) >= kTwoPi) return true;
    double d = std::fmod((sweep >= 0 ? t - a0 : a0 - t), kTwoPi);
    if (d < 0) d += kTwoPi;
    return d <= std::fabs(sweep);
}

class Renderer {
public:
    Renderer(const Options &options, const std::vector<geofmt::Problem> &problems,
             const scene::Metrics &metrics)
        : options_(options), problems_(problems), metrics_(metrics) {}

    // A drawn element of the scene: its shapes in the view.
    void Element(const scene::Element &e) {
        if (e.state != scene::Element::State::kDrawn || e.shapes.empty()) return;
        int cls = 0;
        while (cls < kDimensionClass && std::strcmp(kClasses[cls], e.cls) != 0) ++cls;
        item_.cls = cls;
        item_.group = options_.layer >= 0 ? options_.layer : e.layer;
        item_.prims.clear();
        for (const scene::Shape &s : e.shapes) Translate(s, item_);
        if (item_.prims.empty() || !Keep(item_)) return;
        Store(item_, e);
    }

    void Write(geofmt::Out &out) const { Emit(out); }

    // The same view, primitive by primitive, in the order the SVG has them.
    void Paint(Painter &painter) const {
        const Frame f = Compute_Frame();
        painter.Begin(f);
        painter.Rect(f.x0, f.top, f.w, f.h, "#ffffff", nullptr, 0);
        if (!f.banner.empty()) {
            painter.Rect(f.x0, f.top, f.w, f.band, f.errors ? "#fde0e0" : "#fff3d0",
                         f.errors ? "#a00000" : "#a06000", f.stroke);
            for (size_t k = 0; k < f.banner.size(); ++k) {
                painter.Text({f.x0 + 0.5 * f.font, f.top + f.line * static_cast<double>(k + 1)}, {1, 0},
                             {0, -1}, f.font, 0, f.banner[k], k == 0, f.errors ? "#800000" : "#704000");
            }
        }
        for (int g = 0; g <= 256; ++g) {
            const Blocks &items = groups_[static_cast<size_t>(g < 256 ? g + 1 : 0)];
            for (size_t b = 0; b < items.Count(); ++b) {
                for (Cursor c(items.Block(b), items.Used(b)); c.More();) {
                    const auto tag = c.Get<uint8_t>();
                    const bool has_attr = (tag & kHasAttr) != 0;
                    if (has_attr) c.Get<uint32_t>();
                    c.Get<uint64_t>();
                    Pen pen;
                    pen.colour = kPalette[c.Get<uint16_t>() % 16];
                    c.Text(c.Get<uint32_t>());
                    c.Text(c.Get<uint32_t>());
                    pen.width = (tag & 0x0F) == kDimensionClass ? f.thin : f.stroke;
                    pen.dashed = !has_attr;
                    const auto prims = c.Get<uint8_t>();
                    for (unsigned k = 0; k < prims; ++k) Paint_Prim(Load_Prim(c), f, pen, painter);
                }
            }
        }
    }

private:
    static P2 Project(const V3 &w) { return {w.x, -w.y}; }
    // The box a text covers: its corners. pts[1] and pts[2] are the view
    // images of the text's unit writing and up directions; r its width.
    static std::vector<P2> Text_Box(const Prim &p) {
        const double w = p.r * p.size;
        const P2 o = p.pts[0], e = p.pts[1], up = p.pts[2];
        const double from = p.anchor == Prim::Anchor::Start    ? 0.0
                            : p.anchor == Prim::Anchor::Middle ? -w / 2
                                                               : -w;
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

    // Appends the element to its group's store: its class, whether it has
    // an attribute record, the record's index, the element's name (or
    // nothing: then its class and record index name it), its colour, the
    // note of its other layers, its shapes.
    void Store(const Item &item, const scene::Element &e) {
        std::vector<uint8_t> &to = piece_;
        to.clear();
        uint8_t tag = static_cast<uint8_t>(item.cls);
        if (e.attr >= 0) tag |= kHasAttr;
        if (e.name.empty()) tag |= kHasIndex;
        Put<uint8_t>(to, tag);
        if (e.attr >= 0) Put<uint32_t>(to, static_cast<uint32_t>(e.attr));
        Put<uint64_t>(to, e.record);
        Put<uint16_t>(to, static_cast<uint16_t>(e.colour % 16));
        const auto text = [&to](const std::string &t) {
            Put<uint32_t>(to, static_cast<uint32_t>(t.size()));
            to.insert(to.end(), t.begin(), t.end());
        };
        text(e.name);
        std::string note;
        if (options_.layer < 0 && e.layers.size() > 1) {
            std::string others;
            for (size_t k = 1; k < e.layers.size(); ++k) others += Format(" %d", e.layers[k]);
            note = Format("also on layers%s; drawn in the group of its lowest layer", others.c_str());
        }
        text(note);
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
                    Put(to, p.r);
                    Put(to, p.size);
                    Put<uint8_t>(to, static_cast<uint8_t>(p.anchor));
                    text(p.text);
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
                p.r = c.Get<double>();
                p.size = c.Get<double>();
                p.anchor = static_cast<Prim::Anchor>(c.Get<uint8_t>());
                p.text = c.Text(c.Get<uint32_t>());
                break;
            default:
                break;
        }
        return p;
    }

    // ---- The scene's shapes in the view -----------------------------------------

    // The curve c + cos t a + sin t b of the world, t from start over
    // sweep: a circle or circular arc where the view keeps it round, else
    // an ellipse, sampled when written.
    static Prim Curve(const V3 &c, const V3 &a, const V3 &b, double start, double sweep) {
        const P2 centre = Project(c), va = {a.x, -a.y}, vb = {b.x, -b.y};
        const double la = Length(va), lb = Length(vb), det = Cross(va, vb);
        const bool round = la > 0 && std::fabs(la - lb) <= 1e-9 * std::max(la, lb) &&
                           std::fabs(Dot(va, vb)) <= 1e-9 * la * lb;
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

    static void Translate(const scene::Shape &s, Item &item) {
        using K = scene::Shape::Kind;
        switch (s.kind) {
            case K::kPoint:
                item.prims.push_back(Prim{Prim::Kind::Cross, {Project(s.pts[0])}});
                return;
            case K::kLine:
                item.prims.push_back(Prim{Prim::Kind::Line, {Project(s.pts[0]), Project(s.pts[1])}});
                return;
            case K::kArrow:
                item.prims.push_back(
                    Prim{Prim::Kind::Fill, {Project(s.pts[0]), Project(s.pts[1]), Project(s.pts[2])}});
                return;
            case K::kConic: {
                Prim p = Curve(s.pts[0], s.u, s.v, s.start, s.sweep);
                if (p.kind == Prim::Kind::Arc && item.cls == 2) {  // a circle: <circle>
                    p.kind = Prim::Kind::Circle;
                }
                item.prims.push_back(std::move(p));
                return;
            }
            case K::kSpline: {
                Prim p{Prim::Kind::Bezier, {}};
                for (const V3 &q : s.pts) p.pts.push_back(Project(q));
                item.prims.push_back(std::move(p));
                return;
            }
            case K::kText: {
                const scene::Text &t = s.text;
                Prim p{Prim::Kind::Text, {Project(t.at), {t.x.x, -t.x.y}, {t.y.x, -t.y.y}}};
                p.r = t.width;
                p.size = t.height;
                p.anchor = static_cast<Prim::Anchor>(t.anchor);
                p.text = t.chars;
                item.prims.push_back(std::move(p));
                return;
            }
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
                // Upright: the up direction a quarter turn from the writing,
                // both of unit length; written as a turn about the anchor.
                // Else (a plane seen askew, a stretch, a mirror) the text's
                // frame as a matrix.
                const P2 e = p.pts[1], up = p.pts[2];
                const bool upright = std::fabs(Length(e) - 1) <= 1e-9 && std::fabs(up.x - e.y) <= 1e-9 &&
                                     std::fabs(up.y + e.x) <= 1e-9;
                if (upright) {
                    const double angle = std::atan2(e.y, e.x) * 180.0 / kPi;
                    if (angle != 0.0) {
                        out += " transform=\"rotate(" + Num(angle) + " " + Num(q.x) + " " + Num(q.y) + ")\"";
                    }
                } else {
                    out = "<text" + head + " x=\"0\" y=\"0\" font-size=\"" + Num(p.size) +
                          "\" font-family=\"sans-serif\" fill=\"" + colour + "\" stroke=\"none\"";
                    if (p.anchor != Prim::Anchor::Start) {
                        out += std::string(" text-anchor=\"") +
                               (p.anchor == Prim::Anchor::Middle ? "middle" : "end") + "\"";
                    }
                    out += " transform=\"matrix(" + Num(e.x) + " " + Num(e.y) + " " + Num(-up.x) + " " +
                           Num(-up.y) + " " + Num(q.x) + " " + Num(q.y) + ")\"";
                }
                return out + ">" + Xml_Utf8(p.text) + "</text>";
            }
        }
        return "";
    }

    static void Paint_Prim(const Prim &p, const Frame &f, const Pen &pen, Painter &painter) {
        std::vector<View_Point> pts;
        const auto add = [&pts](P2 q) { pts.push_back({q.x, q.y}); };
        switch (p.kind) {
            case Prim::Kind::Line:
            case Prim::Kind::Polyline:
            case Prim::Kind::Polygon:
            case Prim::Kind::Fill:
                for (const P2 &q : p.pts) add(q);
                painter.Polyline(pts, p.kind != Prim::Kind::Line && p.kind != Prim::Kind::Polyline,
                                 p.kind == Prim::Kind::Fill, pen);
                return;
            case Prim::Kind::Circle:
                painter.Arc({p.pts[0].x, p.pts[0].y}, p.r, 0, kTwoPi, pen);
                return;
            case Prim::Kind::Arc:
                painter.Arc({p.pts[0].x, p.pts[0].y}, p.r, p.a0, p.sweep, pen);
                return;
            case Prim::Kind::Ellipse:
                for (const P2 &q : Samples(p, f.tolerance)) add(q);
                painter.Polyline(pts, std::fabs(p.sweep) >= kTwoPi, false, pen);
                return;
            case Prim::Kind::Bezier:
                for (const P2 &q : p.pts) add(q);
                painter.Bezier(pts, pen);
                return;
            case Prim::Kind::Cross: {
                const P2 q = p.pts[0];
                painter.Polyline({{q.x - f.cross, q.y}, {q.x + f.cross, q.y}}, false, false, pen);
                painter.Polyline({{q.x, q.y - f.cross}, {q.x, q.y + f.cross}}, false, false, pen);
                return;
            }
            case Prim::Kind::Text:
                painter.Text({p.pts[0].x, p.pts[0].y}, {p.pts[1].x, p.pts[1].y}, {p.pts[2].x, p.pts[2].y},
                             p.size, static_cast<int>(p.anchor), p.text, false, pen.colour);
                return;
        }
    }

    static std::string Comment(const std::string &s) {
        std::string t = Xml_Utf8(s);
        // "--" may not appear inside a comment.
        for (size_t k = t.find("--"); k != std::string::npos; k = t.find("--", k)) t.replace(k, 2, "- ");
        if (!t.empty() && t.back() == '-') t += ' ';
        return "<!-- " + t + " -->";
    }

    std::vector<std::string> Banner_Lines() const { return georender::Banner_Lines(problems_); }

    // The view box, the pixel size, the strokes and the banner, for every
    // back end that draws this view.
    Frame Compute_Frame() const {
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
        Frame f;
        const std::vector<std::string> banner = Banner_Lines();
        const auto band_of = [&banner](double side) {
            const double font = side * kBannerFont;
            return banner.empty() ? 0.0 : 1.4 * font * static_cast<double>(banner.size()) + 0.6 * font;
        };
        if (!std::isfinite(y0 - band_of(std::max(w, h))) || !std::isfinite(h + band_of(std::max(w, h)))) {
            x0 = -1, y0 = -1, w = 2, h = 2;  // extents near the largest double: no room for the band
        }
        const double span = std::max(w, h);
        f.x0 = x0;
        f.w = w;
        f.cross = span * kCrossSize;
        f.tolerance = span * kTolerance;
        f.font = span * kBannerFont;
        f.line = 1.4 * f.font;
        f.band = band_of(span);
        f.top = y0 - f.band;
        f.h = h + f.band;
        f.px_w = w >= f.h ? 1000.0 : std::max(1.0, 1000.0 * w / f.h);
        f.px_h = w >= f.h ? std::max(1.0, 1000.0 * f.h / w) : 1000.0;
        f.stroke = span * kStroke;
        f.thin = span * kThinStroke;
        f.dash = span * kStroke * 6;
        f.gap = span * kStroke * 4;
        f.errors = geofmt::Count(problems_, geofmt::Severity::kError) > 0;
        // Each line cut with "..." where it would not fit across, measured
        // as the texts are (bold being about a tenth wider).
        const double room = (w - f.font) / f.font;
        for (size_t k = 0; k < banner.size(); ++k) {
            std::string text = banner[k];
            const double bold = k == 0 ? 1.1 : 1.0;
            if (bold * metrics_.Advance(text) > room) {
                do {
                    text.pop_back();
                    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
                        text.pop_back();
                    }
                    if (!text.empty()) text.pop_back();  // the lead byte of a character cut, or one more
                } while (!text.empty() && bold * metrics_.Advance(text + "...") > room);
                text += "...";
            }
            f.banner.push_back(text);
        }
        return f;
    }

    void Emit(geofmt::Out &out) const {
        const Frame f = Compute_Frame();
        const double x0 = f.x0, w = f.w, top = f.top, full_h = f.h, band = f.band, font = f.font,
                     line = f.line;
        const double cross = f.cross, tolerance = f.tolerance, px_w = f.px_w, px_h = f.px_h;
        const std::vector<std::string> &banner = f.banner;
        if (!options_.fragment) out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(x0) + " " + Num(top) + " " +
                   Num(w) + " " + Num(full_h) + "\" width=\"" + Format("%.0f", px_w) + "\" height=\"" +
                   Format("%.0f", px_h) +
                   "\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke-width=\"" +
                   Num(f.stroke) + "\">\n";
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
            for (size_t k = 0; k < banner.size(); ++k) {
                const std::string &text = banner[k];
                out << "  <text x=\"" + Num(x0 + 0.5 * font) + "\" y=\"" +
                           Num(top + line * static_cast<double>(k + 1)) + "\" font-size=\"" + Num(font) +
                           "\" font-family=\"sans-serif\"" + (k == 0 ? " font-weight=\"bold\"" : "") +
                           " fill=\"" + (errors ? "#800000" : "#704000") + "\" stroke=\"none\">" +
                           geofmt::Xml_Escape(text) + "</text>\n";
            }
            out << "</g>\n";
        }
        const std::string thin = " stroke-width=\"" + Num(f.thin) + "\"";
        const std::string dashed = " stroke-dasharray=\"" + Num(f.dash) + " " + Num(f.gap) + "\"";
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
                    const bool has_attr = (tag & kHasAttr) != 0;
                    const uint64_t record = c.Get<uint64_t>();
                    const auto colour_index = c.Get<uint16_t>();
                    std::string name = c.Text(c.Get<uint32_t>());
                    const std::string note = c.Text(c.Get<uint32_t>());
                    const int cls_index = tag & 0x0F;
                    const char *cls = kClasses[cls_index];
                    if ((tag & kHasIndex) != 0)
                        name = Format("%s%llu", cls, static_cast<unsigned long long>(record));
                    const std::string colour = kPalette[colour_index % 16];
                    std::string head = std::string(" class=\"") + cls + "\" data-name=\"" + Xml_Utf8(name) +
                                       "\" data-record=\"" +
                                       Format("%llu", static_cast<unsigned long long>(record)) + "\"";
                    // An element whose attribute record is missing: drawn
                    // dashed, in black, whatever its status was.
                    head += has_attr ? Format(" data-attr=\"%u\"", attr) : " data-attr=\"missing\"" + dashed;
                    if (cls_index == kDimensionClass) head += thin;
                    text.clear();
                    if (!note.empty()) text += "  " + Comment(name + " " + note) + "\n";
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
    const scene::Metrics &metrics_;
    Item item_;
    Blocks groups_[257];  // by group + 1: the stored elements
    std::vector<uint8_t> piece_;
    bool have_extent_ = false;
    double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
};

}  // namespace

std::vector<std::string> Banner_Lines(const std::vector<geofmt::Problem> &problems) {
    std::vector<std::string> lines;
    if (problems.empty()) return lines;
    const size_t errors = geofmt::Count(problems, geofmt::Severity::kError);
    const size_t warnings = problems.size() - errors;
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
    for (size_t k = 0; k < problems.size() && k < kBannerProblems; ++k) {
        const geofmt::Problem &p = problems[k];
        lines.push_back(Format("%soffset %llu: %s",
                               p.severity == geofmt::Severity::kWarning ? "warning: " : "",
                               static_cast<unsigned long long>(p.offset), p.message.c_str()));
    }
    if (problems.size() > kBannerProblems) {
        lines.push_back(
            Format("and %zu more: geo-inspect lists them all.", problems.size() - kBannerProblems));
    }
    return lines;
}

std::string Render_Svg(const geofmt::File &file, const Options &options) {
    scene::Options so;
    so.layer = options.layer;
    const scene::Scene drawing(file, so);
    geofmt::Out out;
    Render_Svg(drawing, options, out);
    return out.Text();
}

void Render_Svg(const scene::Scene &drawing, const Options &options, geofmt::Out &out) {
    Options o = options;
    o.layer = drawing.Opts().layer;
    Renderer r(o, drawing.Findings(), *drawing.Opts().metrics);
    drawing.Each([&r](const scene::Element &e) { r.Element(e); });
    r.Write(out);
}

void Paint(const scene::Scene &drawing, Painter &painter) {
    Options o;
    o.layer = drawing.Opts().layer;
    Renderer r(o, drawing.Findings(), *drawing.Opts().metrics);
    drawing.Each([&r](const scene::Element &e) { r.Element(e); });
    r.Paint(painter);
}

}  // namespace georender
