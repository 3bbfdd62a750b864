// view.cpp -- the XY view of a scene: its primitives, frame and banner.
#include "view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text.h"

namespace view {

const char *const kPalette[16] = {
    "#000000", "#d00000", "#008000", "#0000d0", "#b07000", "#c000c0", "#008080", "#404040",
    "#808080", "#ff6060", "#40b040", "#6060ff", "#d0b000", "#ff60ff", "#40c0c0", "#a0a0a0",
};
const Banner_Style kErrorBanner = {"#fde0e0", "#a00000", "#800000"};
const Banner_Style kWarningBanner = {"#fff3d0", "#a06000", "#704000"};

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
constexpr double kMargin = 0.05;       // about the drawing, of its span
constexpr size_t kBannerProblems = 3;  // problems named in the banner
constexpr size_t kMaxSamples = 20000;  // per sampled curve

// How a stored element names itself.
constexpr uint8_t kHasAttr = 0x10;   // an attribute record (index follows)
constexpr uint8_t kHasIndex = 0x20;  // named by class and record index (follows)

// Bytes kept in blocks of a megabyte: growing never copies what is kept (a
// growing vector would hold its old and new buffers at once), and each
// piece added stays whole in one block, at an address that does not move.
class Blocks {
public:
    static constexpr size_t kBlock = 1u << 20;
    void Add(const std::vector<uint8_t> &piece) {
        if (blocks_.empty() || used_.back() + piece.size() > kBlock) {
            // A piece larger than a block gets a block of its own size.
            blocks_.emplace_back(new uint8_t[std::max(kBlock, piece.size())]);
            used_.push_back(0);
        }
        if (!piece.empty()) std::memcpy(blocks_.back().get() + used_.back(), piece.data(), piece.size());
        used_.back() += piece.size();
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

P2 Project(const V3 &w) { return {w.x, -w.y}; }

// The box a text covers: its corners.
std::vector<P2> Text_Box(const Prim &p) {
    const double w = p.r * p.size;
    const P2 o = p.pts[0], e = p.pts[1], up = p.pts[2];
    const double from = p.anchor == scene::Anchor::kStart    ? 0.0
                        : p.anchor == scene::Anchor::kMiddle ? -w / 2
                                                             : -w;
    return {o + from * e - 0.25 * p.size * up, o + (from + w) * e - 0.25 * p.size * up,
            o + from * e + p.size * up, o + (from + w) * e + p.size * up};
}

// The points that bound a primitive.
void Bounds(const Prim &p, const std::function<void(P2)> &at) {
    switch (p.kind) {
        case Prim::Kind::kCircle:
            at(p.pts[0] - P2{p.r, p.r});
            at(p.pts[0] + P2{p.r, p.r});
            return;
        case Prim::Kind::kArc:
            scene::Arc_Bounds(p.pts[0], p.r, p.a0, p.sweep, at);
            return;
        case Prim::Kind::kEllipse:
            scene::Ellipse_Bounds(p.pts[0], p.pts[1], p.pts[2], p.a0, p.sweep, at);
            return;
        case Prim::Kind::kText:
            for (const P2 &q : Text_Box(p)) at(q);
            return;
        case Prim::Kind::kLine:
        case Prim::Kind::kFill:
        case Prim::Kind::kBezier:  // the curves lie within their control points
        case Prim::Kind::kCross:
            for (const P2 &q : p.pts) at(q);
            return;
    }
}

// The curve c + cos t a + sin t b of the world, t from start over sweep: a
// circle or circular arc where the view keeps it round, else an ellipse.
Prim Curve(const V3 &c, const V3 &a, const V3 &b, double start, double sweep, bool circle) {
    const P2 centre = Project(c), va = {a.x, -a.y}, vb = {b.x, -b.y};
    const double la = Length(va), lb = Length(vb), det = Cross(va, vb);
    const bool round =
        la > 0 && std::fabs(la - lb) <= 1e-9 * std::max(la, lb) && std::fabs(Dot(va, vb)) <= 1e-9 * la * lb;
    if (round) {
        // b is a turned a quarter turn one way or the other in the view.
        const double turn = det > 0 ? 1.0 : -1.0;
        Prim p{circle ? Prim::Kind::kCircle : Prim::Kind::kArc, {centre}};
        p.r = la;
        p.a0 = std::atan2(va.y, va.x) + turn * start;
        p.sweep = turn * sweep;
        return p;
    }
    Prim p{Prim::Kind::kEllipse, {centre, va, vb}};
    p.a0 = start;
    p.sweep = sweep;
    return p;
}

Prim Translate(const scene::Shape &s, scene::Class cls) {
    using K = scene::Shape::Kind;
    switch (s.kind) {
        case K::kPoint:
            return Prim{Prim::Kind::kCross, {Project(s.pts[0])}};
        case K::kLine:
            return Prim{Prim::Kind::kLine, {Project(s.pts[0]), Project(s.pts[1])}};
        case K::kArrow:
            return Prim{Prim::Kind::kFill, {Project(s.pts[0]), Project(s.pts[1]), Project(s.pts[2])}};
        case K::kConic:  // a circle's, when round: a whole circle
            return Curve(s.pts[0], s.u, s.v, s.start, s.sweep, cls == scene::Class::kCircle);
        case K::kSpline: {
            Prim p{Prim::Kind::kBezier, {}};
            for (const V3 &q : s.pts) p.pts.push_back(Project(q));
            return p;
        }
        case K::kText: {
            const scene::Text &t = s.text;
            Prim p{Prim::Kind::kText, {Project(t.at), {t.x.x, -t.x.y}, {t.y.x, -t.y.y}}};
            p.r = t.width;
            p.size = t.height;
            p.anchor = t.anchor;
            p.text = t.chars;
            return p;
        }
    }
    return Prim{Prim::Kind::kCross, {Project(s.pts[0])}};
}

}  // namespace

double Stroke_Of(scene::Class c, const Frame &f) {
    switch (c) {
        case scene::Class::kPoint:
        case scene::Class::kSegment:
        case scene::Class::kCircle:
        case scene::Class::kArc:
        case scene::Class::kSpline:
        case scene::Class::kText:
            return f.stroke;
        case scene::Class::kDimension:
            return f.thin;
    }
    return f.stroke;
}

bool Closed(const Prim &ellipse) { return std::fabs(ellipse.sweep) >= kTwoPi; }

std::vector<P2> Samples(const Prim &p, double tolerance) {
    const P2 c = p.pts[0], a = p.pts[1], b = p.pts[2];
    const double r = std::max(Length(a), Length(b));
    const double step = r > tolerance ? 2 * std::acos(1 - tolerance / r) : kPi / 2;
    const size_t n = static_cast<size_t>(
        std::min<double>(kMaxSamples, std::max(8.0, std::ceil(std::fabs(p.sweep) / step))));
    std::vector<P2> out;
    out.reserve(n + 1);
    const bool closed = Closed(p);
    for (size_t k = 0; k < (closed ? n : n + 1); ++k) {
        const double t = p.a0 + p.sweep * static_cast<double>(k) / static_cast<double>(n);
        out.push_back(c + std::cos(t) * a + std::sin(t) * b);
    }
    return out;
}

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

// ---- The drawn elements, kept ---------------------------------------------------

class View::Store {
public:
    Store(int layer, const std::vector<geofmt::Problem> &problems, const scene::Metrics &metrics)
        : layer_(layer), problems_(problems), metrics_(metrics) {}

    // A drawn element of the scene: its shapes in the view.
    void Element(const scene::Element &e) {
        if (e.state != scene::Element::State::kDrawn || e.shapes.empty()) return;
        prims_.clear();
        for (const scene::Shape &s : e.shapes) prims_.push_back(Translate(s, e.klass));
        if (!Keep()) return;
        Put_Element(e);
    }

    // The view box, the pixel size, the strokes and the banner.
    void Compute_Frame() {
        double x0 = -1, y0 = -1, w = 2, h = 2;
        if (have_extent_) {
            const double span = std::max(max_x_ - min_x_, max_y_ - min_y_);
            const double margin = span > 0 && std::isfinite(span) ? span * kMargin : 1.0;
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
        Frame &f = frame_;
        const std::vector<std::string> banner = Banner_Lines(problems_);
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
        f.span = span;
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
        f.problems = problems_.size();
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
    }

    const Frame &Frame_Of() const { return frame_; }

    void Paint(Painter &painter, bool scene_order) const {
        const Frame &f = frame_;
        painter.Begin(f);
        if (!f.banner.empty()) painter.Banner(f);
        Item item;
        if (scene_order) {
            // Each group's elements are in the scene's order: the next
            // element of the scene is the next of its group's.
            std::vector<size_t> block(257, 0);
            std::vector<Cursor> at;
            for (const Blocks &items : groups_)
                at.emplace_back(items.Empty() ? nullptr : items.Block(0), items.Empty() ? 0 : items.Used(0));
            for (const uint16_t g : order_) {
                if (!at[g].More()) {
                    ++block[g];
                    at[g] = Cursor(groups_[g].Block(block[g]), groups_[g].Used(block[g]));
                }
                item.group = static_cast<int>(g) - 1;
                Paint_Element(at[g], item, painter);
            }
            painter.End();
            return;
        }
        for (int g = 0; g <= 256; ++g) {
            const int group = g < 256 ? g : -1;
            const Blocks &items = groups_[static_cast<size_t>(group + 1)];
            if (items.Empty()) continue;
            painter.Group(group);
            item.group = group;
            for (size_t b = 0; b < items.Count(); ++b) {
                for (Cursor c(items.Block(b), items.Used(b)); c.More();) Paint_Element(c, item, painter);
            }
            painter.End_Group(group);
        }
        painter.End();
    }

private:
    void Paint_Element(Cursor &c, Item &item, Painter &painter) const {
        const auto tag = c.Get<uint8_t>();
        item.cls = static_cast<scene::Class>(tag & 0x0F);
        item.attr = (tag & kHasAttr) != 0 ? static_cast<int64_t>(c.Get<uint32_t>()) : -1;
        item.record = c.Get<uint64_t>();
        item.colour = c.Get<uint16_t>();
        item.name = c.Text(c.Get<uint32_t>());
        item.note = c.Text(c.Get<uint32_t>());
        item.prims = c.Get<uint32_t>();
        item.pen.colour = kPalette[item.colour % 16];
        item.pen.width = Stroke_Of(item.cls, frame_);
        item.pen.dashed = item.attr < 0;
        painter.Element(item, frame_);
        for (size_t k = 0; k < item.prims; ++k) painter.Draw(Load_Prim(c), item.pen);
        painter.End_Element(item);
    }

    // Drops an element with a value that is not finite, and widens the
    // drawing's extent by the others.
    bool Keep() {
        for (const Prim &p : prims_) {
            for (const P2 &q : p.pts) {
                if (!Finite(q)) return false;
            }
            for (double v : {p.r, p.a0, p.sweep, p.size}) {
                if (!std::isfinite(v)) return false;
            }
        }
        for (const Prim &p : prims_) Bounds(p, [this](P2 q) { Extend(q.x, q.y); });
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
    // an attribute record, the record's index, the element's name, its
    // colour, the note of its other layers, its primitives.
    void Put_Element(const scene::Element &e) {
        std::vector<uint8_t> &to = piece_;
        to.clear();
        uint8_t tag = static_cast<uint8_t>(e.klass);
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
        if (layer_ < 0 && e.layers.size() > 1) {
            std::string others;
            for (size_t k = 1; k < e.layers.size(); ++k) others += Format(" %d", e.layers[k]);
            note = Format("also on layers%s; drawn in the group of its lowest layer", others.c_str());
        }
        text(note);
        Put<uint32_t>(to, static_cast<uint32_t>(prims_.size()));
        for (const Prim &p : prims_) {
            Put<uint8_t>(to, static_cast<uint8_t>(p.kind));
            Put<uint32_t>(to, static_cast<uint32_t>(p.pts.size()));
            for (const P2 &q : p.pts) Put(to, q);
            switch (p.kind) {
                case Prim::Kind::kCircle:
                    Put(to, p.r);
                    break;
                case Prim::Kind::kArc:
                    Put(to, p.r);
                    Put(to, p.a0);
                    Put(to, p.sweep);
                    break;
                case Prim::Kind::kEllipse:
                    Put(to, p.a0);
                    Put(to, p.sweep);
                    break;
                case Prim::Kind::kText:
                    Put(to, p.r);
                    Put(to, p.size);
                    Put<uint8_t>(to, static_cast<uint8_t>(p.anchor));
                    text(p.text);
                    break;
                case Prim::Kind::kLine:
                case Prim::Kind::kFill:
                case Prim::Kind::kBezier:
                case Prim::Kind::kCross:
                    break;
            }
        }
        const int group = layer_ >= 0 ? layer_ : e.layer;
        groups_[static_cast<size_t>(group + 1)].Add(to);
        order_.push_back(static_cast<uint16_t>(group + 1));
    }

    static Prim Load_Prim(Cursor &c) {
        const auto kind = static_cast<Prim::Kind>(c.Get<uint8_t>());
        Prim p{kind, {}};
        const auto n = c.Get<uint32_t>();
        p.pts.reserve(n);
        for (uint32_t k = 0; k < n; ++k) p.pts.push_back(c.Get<P2>());
        switch (kind) {
            case Prim::Kind::kCircle:
                p.r = c.Get<double>();
                break;
            case Prim::Kind::kArc:
                p.r = c.Get<double>();
                p.a0 = c.Get<double>();
                p.sweep = c.Get<double>();
                break;
            case Prim::Kind::kEllipse:
                p.a0 = c.Get<double>();
                p.sweep = c.Get<double>();
                break;
            case Prim::Kind::kText:
                p.r = c.Get<double>();
                p.size = c.Get<double>();
                p.anchor = static_cast<scene::Anchor>(c.Get<uint8_t>());
                p.text = c.Text(c.Get<uint32_t>());
                break;
            case Prim::Kind::kLine:
            case Prim::Kind::kFill:
            case Prim::Kind::kBezier:
            case Prim::Kind::kCross:
                break;
        }
        return p;
    }

    const int layer_;
    const std::vector<geofmt::Problem> &problems_;
    const scene::Metrics &metrics_;
    std::vector<Prim> prims_;
    Blocks groups_[257];  // by group + 1: the stored elements
    std::vector<uint8_t> piece_;
    std::vector<uint16_t> order_;  // the group + 1 of each stored element, in the scene's order
    bool have_extent_ = false;
    double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
    Frame frame_;
};

View::View(const scene::Scene &drawing)
    : store_(new Store(drawing.Opts().layer, drawing.Findings(), *drawing.Opts().metrics)) {
    drawing.Each([this](const scene::Element &e) { store_->Element(e); });
    store_->Compute_Frame();
}

View::~View() = default;

const Frame &View::Frame_Of() const { return store_->Frame_Of(); }

void View::Paint(Painter &painter) const { store_->Paint(painter, false); }

void View::Paint_In_Scene_Order(Painter &painter) const { store_->Paint(painter, true); }

}  // namespace view
