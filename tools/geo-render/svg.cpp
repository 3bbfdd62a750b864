// svg.cpp -- the XY view of a geometry file as SVG.
#include "svg.h"

#include <algorithm>
#include <cmath>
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
    double r = 0;         // Circle radius
    double size = 0;      // Text font size
    double angle = 0;     // Text rotation, degrees, SVG sense
    std::string text;
};

struct Item {
    const char *cls;
    std::string name;
    int colour = 0;
    int group = -1;  // layer, -1 for none
    std::string note;
    std::vector<Prim> prims;
};

struct Attr {
    bool present = false;
    int status = 1;
    int colour = 0;
    int model = -1;
    std::string name;
    std::vector<int> layers;
};

bool Finite(const P2 &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Renderer {
public:
    Renderer(const geofmt::File &file, const Options &options) : file_(file), options_(options) {
        Load_Attributes();
        Load_Models();
    }

    std::string Run() {
        Draw_Section(101, "point");
        Draw_Section(103, "segment");
        Draw_Section(104, "circle");
        Draw_Section(105, "arc");
        Draw_Section(130, "spline");
        Draw_Section(108, "text");
        Draw_Section(109, "dimension");
        return Emit();
    }

private:
    void Load_Attributes() {
        const geofmt::Section *s = file_.Find_Section(10);
        if (s == nullptr) return;
        for (const Record &r : s->records) {
            Attr a;
            a.present = true;
            a.status = static_cast<int>(r.Int("status"));
            a.colour = static_cast<int>(r.Int("colour"));
            a.model = static_cast<int>(r.Int("model"));
            if (const geofmt::Field *n = r.Find("name")) a.name = n->text;
            if (const geofmt::Field *l = r.Find("layers")) a.layers = l->layers;
            attrs_.push_back(std::move(a));
        }
    }

    // mat_tot of every model: its parent's mat_tot times its own mat_local.
    // A parent that does not come before its model is ignored (no loops).
    void Load_Models() {
        const geofmt::Section *s = file_.Find_Section(107);
        if (s == nullptr) return;
        for (size_t j = 0; j < s->records.size(); ++j) {
            const Record &r = s->records[j];
            M4 local{};
            for (int k = 0; k < 16; ++k) local.m[k] = r.Real(Format("mat_local[%d]", k).c_str());
            const Attr *a = Attr_Of(r.Int("attr_index"));
            const int parent = a != nullptr ? a->model : -1;
            if (parent >= 0 && static_cast<size_t>(parent) < j) {
                models_.push_back(Mult(models_[static_cast<size_t>(parent)], local));
            } else {
                models_.push_back(local);
            }
        }
    }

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

    void Draw_Section(uint16_t code, const char *cls) {
        const geofmt::Section *s = file_.Find_Section(code);
        if (s == nullptr) return;
        for (size_t k = 0; k < s->records.size(); ++k) {
            const Record &r = s->records[k];
            const Attr *a = Attr_Of(r.Int("attr_index"));
            if (a != nullptr && (a->status == 0 || a->status == 2)) continue;
            Item item;
            item.cls = cls;
            item.name = a != nullptr && !a->name.empty() ? a->name : Format("%s%zu", cls, k);
            item.colour = a != nullptr ? a->colour : 0;
            if (!Place(item, a)) continue;
            const M4 &m = Model_Of(a);
            switch (code) {
            case 101: Point(r, m, item); break;
            case 103: Segment(r, m, item); break;
            case 104: Circle(r, m, item); break;
            case 105: Arc(r, m, item); break;
            case 130: Spline(r, m, item); break;
            case 108: Text(r, m, item); break;
            case 109: Dimension(r, m, item); break;
            default: break;
            }
            if (item.prims.empty() || !Keep(item)) continue;
            items_.push_back(std::move(item));
        }
    }

    // Picks the layer group; false when the element is not on the layer asked.
    bool Place(Item &item, const Attr *a) const {
        const std::vector<int> none;
        const std::vector<int> &layers = a != nullptr ? a->layers : none;
        if (options_.layer >= 0) {
            if (std::find(layers.begin(), layers.end(), options_.layer) == layers.end()) return false;
            item.group = options_.layer;
            return true;
        }
        if (layers.empty()) return true;
        item.group = layers.front();  // the list is ascending
        if (layers.size() > 1) {
            std::string others;
            for (size_t k = 1; k < layers.size(); ++k) others += Format(" %d", layers[k]);
            item.note = Format("also on layers%s; drawn in the group of its lowest layer", others.c_str());
        }
        return true;
    }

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
            p.pts.push_back(Project(m.Apply({c.x + cu * u.x + sv * v.x, c.y + cu * u.y + sv * v.y,
                                             c.z + cu * u.z + sv * v.z})));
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
        const geofmt::Section *poles = file_.Find_Section(132);
        const int64_t first = r.Int("first_pole");
        const int64_t n = r.Int("nb_pts");
        if (poles == nullptr || first < 0 || n < 4 ||
            static_cast<uint64_t>(first + n) > poles->records.size()) {
            return;
        }
        std::vector<V3> pts;
        for (int64_t k = 0; k < n; ++k) {
            pts.push_back(Field3(poles->records[static_cast<size_t>(first + k)], "x", "y", "z"));
        }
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
        const int decimals = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, r.Int("nb_decimal"))));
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
                   Num(q.x + cross) + " M" + Num(q.x) + "," + Num(q.y - cross) + " V" +
                   Num(q.y + cross) + "\"" + stroke + "/>";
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

    std::string Emit() const {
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
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(x0) + " " + Num(y0) + " " +
               Num(w) + " " + Num(h) + "\" width=\"" + Format("%.0f", px_w) + "\" height=\"" +
               Format("%.0f", px_h) + "\">\n";
        out += Comment(options_.layer >= 0
                           ? Format("XY view, Y up, layer %d only", options_.layer)
                           : std::string("XY view, Y up; one group per layer")) + "\n";
        out += "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y0) + "\" width=\"" + Num(w) + "\" height=\"" +
               Num(h) + "\" fill=\"#ffffff\"/>\n";
        std::vector<int> groups;
        for (const Item &it : items_) groups.push_back(it.group);
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        // Layers in ascending order, the elements on no layer last.
        if (!groups.empty() && groups.front() == -1) std::rotate(groups.begin(), groups.begin() + 1, groups.end());
        for (int g : groups) {
            out += g >= 0 ? Format("<g id=\"layer-%d\" data-layer=\"%d\">\n", g, g)
                          : std::string("<g id=\"no-layer\">\n");
            for (const Item &it : items_) {
                if (it.group != g) continue;
                const std::string colour = kPalette[static_cast<unsigned>(it.colour) % 16];
                const std::string head =
                    std::string(" class=\"") + it.cls + "\" data-name=\"" + geofmt::Xml_Escape(it.name) + "\"";
                if (!it.note.empty()) out += "  " + Comment(it.name + " " + it.note) + "\n";
                if (it.prims.size() == 1) {
                    out += "  " + Prim_Svg(it.prims[0], head, colour, cross) + "\n";
                    continue;
                }
                out += "  <g" + head + ">\n";
                for (const Prim &p : it.prims) out += "    " + Prim_Svg(p, "", colour, cross) + "\n";
                out += "  </g>\n";
            }
            out += "</g>\n";
        }
        return out + "</svg>\n";
    }

    const geofmt::File &file_;
    const Options &options_;
    std::vector<Attr> attrs_;
    std::vector<M4> models_;
    std::vector<Item> items_;
    bool have_extent_ = false;
    double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
};

}  // namespace

std::string Render_Svg(const geofmt::File &file, const Options &options) {
    return Renderer(file, options).Run();
}

}  // namespace georender
