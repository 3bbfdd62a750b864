// dxf.cpp -- a geometry file as an ASCII DXF drawing.
//
// A DXF file is a list of pairs of lines: a group code, then its value.
// Every object has a handle (hexadecimal, unique in the file) and names its
// owner's. Handles are fixed in advance: the tables and dictionaries have
// small fixed ones, layer n has kLayerHandles + n, and each section of
// elements a range of its own from kElementHandles on, record k at the
// range's start + k, so that a group can name its members' entities without
// a table of what was written. A dimension's block takes kPerBlock handles.
#include "dxf.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "space.h"

namespace geoconvert {

// The renderer's palette in ACI: black is colour 7 (black on a white sheet,
// white on a dark screen); red, green, blue and magenta the ACI colours of
// those names; every other entry the ACI colour nearest in RGB.
const int kAci[16] = {7, 1, 3, 5, 42, 6, 134, 251, 8, 11, 93, 171, 52, 211, 133, 253};

namespace {

using geofmt::Format;
using geofmt::Record;

using geofmt::kPi;
using geofmt::kTwoPi;
using geofmt::M4;
using geofmt::V3;
constexpr size_t kMaxLeftOut = 20;

// ---- Geometry ---------------------------------------------------------------

// The object coordinate system of an extrusion direction (unit length), by
// DXF's arbitrary axis rule: its X axis is world Y x N when N is within
// 1/64 of the world Z axis, else world Z x N.
struct Ocs {
    V3 ax, ay, n;
    explicit Ocs(V3 normal) : n(normal) {
        const V3 w = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? V3{0, 1, 0} : V3{0, 0, 1};
        ax = Cross(w, n);
        ax = (1.0 / Norm(ax)) * ax;
        ay = Cross(n, ax);
    }
    V3 From_World(V3 p) const { return {Dot(p, ax), Dot(p, ay), Dot(p, n)}; }
    bool Is_World() const { return n.x == 0 && n.y == 0 && n.z == 1; }
};

V3 Unit_Normal(V3 n) {
    const double len = Norm(n);
    if (!(len > 0) || !std::isfinite(len)) return {0, 0, 1};
    V3 u = (1.0 / len) * n;
    // Exactly the world Z axis when it is within rounding of it.
    if (std::fabs(u.x) < 1e-15 && std::fabs(u.y) < 1e-15 && u.z > 0) u = {0, 0, 1};
    return u;
}

// The sweep of an arc from start to end: counter-clockwise for a positive
// radius, clockwise for a negative one; a difference of a whole turn is a
// full circle.
double Sweep(double start, double end, double radius) {
    const double d = end - start;
    if (std::fabs(std::fabs(d) - kTwoPi) <= 1e-4) return radius < 0 ? -kTwoPi : kTwoPi;
    double w = radius < 0 ? start - end : d;
    w = std::fmod(w, kTwoPi);
    if (w < 0) w += kTwoPi;
    return radius < 0 ? -w : w;
}

double Degrees(double radians) {
    double d = std::fmod(radians * 180.0 / kPi, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

// ---- What is kept of the file -----------------------------------------------

struct Attr {
    uint32_t name_at = 0;  // in Names: a length byte, the name, then the
                           // 32 layer bytes when on several layers
    int32_t model = -1;
    uint16_t colour = 0;
    int16_t layer = -1;  // the lowest, -1 for none
    uint8_t status = 1;
    bool several = false;
};

// The element sections converted, in the order written.
constexpr uint16_t kElementCodes[] = {101, 103, 104, 105, 130, 108, 109};
// The composites written as groups.
constexpr uint16_t kGroupCodes[] = {60, 61, 120};

// Fixed handles.
enum : uint32_t {
    kVportTable = 0x1,
    kLtypeTable,
    kLayerTable,
    kStyleTable,
    kViewTable,
    kUcsTable,
    kAppidTable,
    kDimstyleTable,
    kBlockRecordTable,
    kRootDict,
    kGroupDict,
    kLayoutDict,
    kPlotStyleDict,
    kPlotStyleNormal,
    kVportActive,
    kLtypeByBlock,
    kLtypeByLayer,
    kLtypeContinuous,
    kLayerZero,
    kStyleStandard,
    kAppidAcad,
    kAppidOurs,
    kDimstyleStandard,
    kModelRecord,
    kModelBlock,
    kModelEnd,
    kModelLayout,
    kPaperRecord,
    kPaperBlock,
    kPaperEnd,
    kPaperLayout,
    kLayerDefpoints,
};
constexpr uint64_t kLayerHandles = 0x100;    // + layer number
constexpr uint64_t kElementHandles = 0x200;  // the element sections' ranges begin here
constexpr uint64_t kPerBlock = 16;           // record, BLOCK, ENDBLK and up to 13 entities

const char *const kOurApp = "GEOEXPORT";

// Text as DXF holds it: the bytes are read as Latin-1 and written in the
// file's code page (Windows-1252, which agrees with Latin-1 outside 0x80 to
// 0x9F); control characters and those sixteen become '?'. For TEXT,
// percent signs are doubled up where "%%" would start a control code.
std::string Dxf_Text(const std::string &bytes, bool text_codes) {
    std::string s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        s += (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) ? '?' : ch;
    }
    if (text_codes && s.find("%%") != std::string::npos) {
        std::string t;
        for (char ch : s) t += ch == '%' ? std::string("%%%") : std::string(1, ch);
        s = t;
    }
    return s;
}

// A group name AutoCAD accepts: letters, digits, '-', '_' and '$'.
std::string Group_Name(const std::string &name) {
    std::string s;
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        s += (std::isalnum(b) != 0 && b < 0x80) || ch == '-' || ch == '_' || ch == '$'
                 ? static_cast<char>(std::toupper(b))
                 : '_';
    }
    return s.substr(0, 31);
}

// ---- Drawing a dimension ------------------------------------------------------

struct P2 {
    double x, y;
};
P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(double s, P2 a) { return {s * a.x, s * a.y}; }
double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
double Cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
double Norm(P2 a) { return std::hypot(a.x, a.y); }
P2 Unit(P2 a) {
    const double n = Norm(a);
    return n > 0 ? (1.0 / n) * a : P2{1, 0};
}
P2 Perp(P2 a) { return {-a.y, a.x}; }
P2 At_Angle(double a) { return {std::cos(a), std::sin(a)}; }

// A shape of a dimension's drawing, in the dimension's plane.
struct Shape {
    enum class Kind { Line, Arrow, Arc, Text };
    explicit Shape(Kind k) : kind(k) {}
    Kind kind;
    P2 a{0, 0}, b{0, 0}, c{0, 0};        // Line a-b; Arrow triangle; Arc centre a; Text centre a, direction b
    double r = 0, start = 0, sweep = 0;  // Arc
    double h = 0;                        // Text
    int align = 0;                       // Text: 0 centred, 1 left end at a, 2 right end at a
    std::string text;
};

// A dimension as drawn, and the points its DIMENSION entity gives.
struct Dim {
    int type = 0;  // DXF dimension type
    std::vector<Shape> shapes;
    std::string label;
    double measure = 0;
    P2 def10{0, 0}, def13{0, 0}, def14{0, 0}, def15{0, 0}, def16{0, 0}, text_mid{0, 0};
    double rotation = 0;  // rotated dimensions, degrees
    double leader = 0;    // radial
    bool rotated = false, aligned = false, angular = false, radial = false;
    double h = 0, arrow = 0;
    int decimals = 0;
};

// Sizes drawn from the record's arrow length A, in the proportions of the
// ISO drafting style with 2.5 arrows: the extension lines start A/4 from
// the measured point and run A/2 past the dimension line; the text stands
// A/4 off its line. The arrow's angle is its included angle.
struct Style {
    double h, arrow, angle, exo, exe, gap;
};

void Arrow(std::vector<Shape> &to, const Style &s, P2 tip, P2 dir) {
    if (!(s.arrow > 0)) return;
    const double half = s.arrow * std::tan(s.angle / 2);
    const P2 base = tip - s.arrow * dir;
    Shape a{Shape::Kind::Arrow};
    a.a = tip;
    a.b = base + half * Perp(dir);
    a.c = base - half * Perp(dir);
    to.push_back(a);
}

void Line(std::vector<Shape> &to, P2 a, P2 b) {
    Shape l{Shape::Kind::Line};
    l.a = a;
    l.b = b;
    to.push_back(l);
}

// A reading direction: left to right, or bottom to top.
P2 Readable(P2 d) { return d.x < -1e-12 || (std::fabs(d.x) <= 1e-12 && d.y < 0) ? -1.0 * d : d; }

void Text(std::vector<Shape> &to, P2 at, P2 dir, double h, int align, const std::string &label) {
    Shape t{Shape::Kind::Text};
    t.a = at;
    t.b = dir;
    t.h = h;
    t.align = align;
    t.text = label;
    to.push_back(t);
}

// Extension line from the measured point p to the dimension line's point d.
void Extension(std::vector<Shape> &to, const Style &s, P2 p, P2 d) {
    const P2 v = d - p;
    const double len = Norm(v);
    if (!(len > s.exo)) return;
    const P2 u = (1.0 / len) * v;
    Line(to, p + s.exo * u, d + s.exe * u);
}

// Kinds 0 to 2: the dimension line passes through the text position,
// parallel to the measured direction; the text stands centred on the
// projection of the text position, above the line as read.
bool Linear(int kind, const float *g, P2 t, const Style &s, Dim &dim) {
    const P2 p1{g[2], g[3]}, p2{g[6], g[7]};
    P2 d = kind == 0 ? P2{1, 0} : kind == 1 ? P2{0, 1} : Unit(p2 - p1);
    const P2 n = Perp(d);
    const P2 d1 = p1 + Dot(t - p1, n) * n, d2 = p2 + Dot(t - p2, n) * n;
    dim.measure = std::fabs(Dot(p2 - p1, d));
    Extension(dim.shapes, s, p1, d1);
    Extension(dim.shapes, s, p2, d2);
    const double len = Norm(d2 - d1);
    if (len > 0) {
        const P2 e = Unit(d2 - d1);
        if (len >= 2 * s.arrow) {
            Line(dim.shapes, d1, d2);
            Arrow(dim.shapes, s, d1, -1.0 * e);
            Arrow(dim.shapes, s, d2, e);
        } else {  // no room between: the arrows point in from outside
            Line(dim.shapes, d1 - 2 * s.arrow * e, d2 + 2 * s.arrow * e);
            Arrow(dim.shapes, s, d1, e);
            Arrow(dim.shapes, s, d2, -1.0 * e);
        }
    }
    const P2 r = Readable(d);
    const P2 on = d1 + Dot(t - d1, d) * d;
    dim.text_mid = on + (s.gap + s.h / 2) * Perp(r);
    Text(dim.shapes, dim.text_mid, r, s.h, 0, dim.label);
    dim.type = kind == 2 ? 1 : 0;
    dim.aligned = kind == 2;
    dim.rotated = kind != 2;
    dim.rotation = kind == 1 ? 90 : 0;
    dim.def13 = p1;
    dim.def14 = p2;
    dim.def10 = d2;
    return true;
}

// Kind 4: from the centre towards the text position, an arrowhead at the
// curve pointing out; the line reaches the text, which is written
// horizontally beside its end.
bool Radius(const float *g, P2 t, const Style &s, Dim &dim) {
    const P2 c{g[0], g[1]};
    const double r = std::fabs(static_cast<double>(g[2]));
    P2 u = t - c;
    u = Norm(u) > 0 ? Unit(u) : At_Angle(g[3]);
    const P2 q = c + r * u;
    dim.measure = r;
    const bool outside = Norm(t - c) > r;
    Line(dim.shapes, c, outside ? t : q);
    Arrow(dim.shapes, s, q, u);
    if (outside) {
        const bool right = u.x >= 0;
        dim.text_mid = t + P2{right ? s.gap : -s.gap, 0};
        Text(dim.shapes, dim.text_mid, P2{1, 0}, s.h, right ? 1 : 2, dim.label);
    } else {
        dim.text_mid = t;
        Text(dim.shapes, t, P2{1, 0}, s.h, 0, dim.label);
    }
    dim.type = 4;
    dim.radial = true;
    dim.def10 = c;
    dim.def15 = q;
    dim.leader = outside ? Norm(t - q) : 0;
    return true;
}

// Kind 3: between two segments, the arc about their lines' crossing through
// the text position, in the quarter of the crossing that holds it; extension
// lines where the arc's ends lie off the segments; the text just outside the
// arc on the text position's ray, along the arc.
bool Angular(const float *g, P2 t, const Style &s, Dim &dim) {
    const P2 a1{g[0], g[1]}, b1{g[2], g[3]}, a2{g[4], g[5]}, b2{g[6], g[7]};
    const P2 e1 = b1 - a1, e2 = b2 - a2;
    const double cross = Cross(e1, e2);
    dim.type = 2;
    dim.angular = true;
    dim.def13 = a1;
    dim.def14 = b1;
    dim.def15 = a2;
    dim.def10 = b2;
    if (!(std::fabs(cross) > 1e-12 * Norm(e1) * Norm(e2))) {
        // Parallel or empty: nothing to draw an arc about.
        dim.measure = 0;
        dim.text_mid = t;
        dim.def16 = t;
        Text(dim.shapes, t, P2{1, 0}, s.h, 0, dim.label);
        return true;
    }
    const P2 v = a1 + (Cross(a2 - a1, e2) / cross) * e1;
    // Each line's ray from the crossing towards the segment's far end.
    const P2 r1 = Unit(Norm(a1 - v) > Norm(b1 - v) ? a1 - v : b1 - v);
    const P2 r2 = Unit(Norm(a2 - v) > Norm(b2 - v) ? a2 - v : b2 - v);
    double rho = Norm(t - v);
    const P2 w = rho > 0 ? Unit(t - v) : Unit(r1 + r2);
    if (!(rho > 0)) rho = 4 * std::max(s.arrow, s.h);
    P2 p = r1, q = r2;
    const P2 rays[4][2] = {{r1, r2}, {-1.0 * r1, -1.0 * r2}, {r1, -1.0 * r2}, {-1.0 * r1, r2}};
    for (const auto &pair : rays) {
        const double pq = Cross(pair[0], pair[1]);
        if ((Cross(pair[0], w) * pq >= 0) && (Cross(w, pair[1]) * pq >= 0)) {
            p = pair[0];
            q = pair[1];
            break;
        }
    }
    if (Cross(p, q) < 0) std::swap(p, q);  // p to q counter-clockwise
    const double start = std::atan2(p.y, p.x);
    const double sweep = std::acos(std::max(-1.0, std::min(1.0, Dot(p, q))));
    dim.measure = sweep;
    Shape arc{Shape::Kind::Arc};
    arc.a = v;
    arc.r = rho;
    arc.start = start;
    arc.sweep = sweep;
    dim.shapes.push_back(arc);
    // Extension lines: from the segment's nearer end to the arc's end.
    const P2 ends[2] = {v + rho * p, v + rho * q};
    for (const P2 &e : ends) {
        const bool on_first = std::fabs(Cross(e - a1, e1)) <= std::fabs(Cross(e - a2, e2));
        const P2 a = on_first ? a1 : a2, b = on_first ? b1 : b2, seg = b - a;
        const double along = Dot(e - a, seg) / Dot(seg, seg);
        if (along >= 0 && along <= 1) continue;
        Extension(dim.shapes, s, along < 0 ? a : b, e);
    }
    const P2 tp = Perp(p), tq = Perp(q);  // counter-clockwise tangents at the ends
    Arrow(dim.shapes, s, ends[0], -1.0 * tp);
    Arrow(dim.shapes, s, ends[1], tq);
    dim.text_mid = v + (rho + s.gap + s.h / 2) * w;
    Text(dim.shapes, dim.text_mid, Readable(Perp(w)), s.h, 0, dim.label);
    dim.def16 = v + rho * w;
    return true;
}

// ---- The converter ----------------------------------------------------------

class Converter {
public:
    Converter(geofmt::Source &source, const geofmt::Outline &outline) : source_(source), outline_(outline) {
        uint64_t next = kElementHandles;
        for (uint16_t code : kElementCodes) {
            base_[Slot(code)] = next;
            next += Found(code) + 1;
        }
        block_base_ = next;
        next += kPerBlock * (Found(109) + 1);
        for (uint16_t code : kGroupCodes) {
            base_[Slot(code)] = next;
            next += Found(code) + 1;
        }
        seed_ = next;
    }

    Report Run(geofmt::Out &out) {
        Read_Common();
        // First pass: what is written, where, in which colours.
        for (uint16_t code : kElementCodes)
            Each(code, [&](uint64_t k, const Record &r) { Element(code, k, r); });
        for (int l = 0; l < 256; ++l) {
            const auto &c = colours_[static_cast<size_t>(l)];
            layer_aci_[l] = kAci[std::max_element(c.begin(), c.end()) - c.begin()];
        }
        const Report counted = report_;
        report_ = Report{};
        report_.layers = counted.layers;
        out_ = &out;
        Header();
        Tables();
        Blocks();
        Section("ENTITIES");
        for (uint16_t code : kElementCodes)
            Each(code, [&](uint64_t k, const Record &r) { Element(code, k, r); });
        Put(0, "ENDSEC");
        Objects();
        Put(0, "EOF");
        return report_;
    }

private:
    // ---- Reading ----

    void Each(uint16_t code, const std::function<void(uint64_t, const Record &)> &visit) {
        const geofmt::SectionHead *s = outline_.Find_Section(code);
        if (s == nullptr) return;
        uint64_t k = 0;
        geofmt::Read_Records(source_, *s, [&](const Record &r) { visit(k++, r); });
    }

    uint64_t Found(uint16_t code) const {
        const geofmt::SectionHead *s = outline_.Find_Section(code);
        return s != nullptr ? s->found : 0;
    }

    static size_t Slot(uint16_t code) {
        switch (code) {
            case 101:
                return 0;
            case 103:
                return 1;
            case 104:
                return 2;
            case 105:
                return 3;
            case 130:
                return 4;
            case 108:
                return 5;
            case 109:
                return 6;
            case 60:
                return 7;
            case 61:
                return 8;
            case 120:
                return 9;
            default:
                return 10;
        }
    }

    void Read_Common() {
        Each(10, [&](uint64_t, const Record &r) { Attribute(r); });
        Each(107, [&](uint64_t, const Record &r) { Model(r); });
        Each(132, [&](uint64_t, const Record &r) {
            poles_.push_back({r.Real("x"), r.Real("y"), r.Real("z")});
        });
        for (uint16_t code : kElementCodes)
            written_[Slot(code)].assign(static_cast<size_t>(Found(code)), false);
    }

    void Attribute(const Record &r) {
        Attr a;
        a.status = static_cast<uint8_t>(r.Int("status"));
        a.colour = static_cast<uint16_t>(r.Int("colour"));
        a.model = static_cast<int32_t>(r.Int("model"));
        const geofmt::Field *n = r.Find("name");
        const geofmt::Field *l = r.Find("layers");
        static const std::vector<int> none;
        const std::vector<int> &layers = l != nullptr ? l->layers : none;
        if (!layers.empty()) a.layer = static_cast<int16_t>(layers.front());  // ascending
        a.several = layers.size() > 1;
        a.name_at = static_cast<uint32_t>(names_.size());
        const std::string name = n != nullptr ? n->text : std::string();
        names_ += static_cast<char>(name.size());
        names_ += name;
        if (a.several) {
            char bits[32] = {};
            for (int k : layers) bits[k / 8] = static_cast<char>(bits[k / 8] | (0x80 >> (k % 8)));
            names_.append(bits, 32);
        }
        if (names_.size() > UINT32_MAX) throw std::length_error("attribute names beyond 4 GB");
        attrs_.push_back(a);
    }

    // A model's placement is its parent's times its own mat_local; a parent
    // that does not come before it is ignored.
    void Model(const Record &r) {
        M4 local{};
        for (int k = 0; k < 16; ++k) local.m[k] = r.Real(Format("mat_local[%d]", k).c_str());
        const Attr *a = Attr_Of(r.Int("attr_index"));
        const int parent = a != nullptr ? a->model : -1;
        if (parent >= 0 && static_cast<size_t>(parent) < models_.size()) {
            models_.push_back(Mult(models_[static_cast<size_t>(parent)], local));
        } else {
            models_.push_back(local);
        }
    }

    const Attr *Attr_Of(int64_t index) const {
        if (index < 0 || static_cast<uint64_t>(index) >= attrs_.size()) return nullptr;
        return &attrs_[static_cast<size_t>(index)];
    }

    const M4 &Model_Of(const Attr *a) const {
        static const M4 identity = M4::Identity();
        if (a == nullptr || a->model < 0 || static_cast<size_t>(a->model) >= models_.size()) return identity;
        return models_[static_cast<size_t>(a->model)];
    }

    std::string Name_Of(const Attr *a) const {
        if (a == nullptr) return std::string();
        return names_.substr(a->name_at + 1, static_cast<unsigned char>(names_[a->name_at]));
    }

    // The layers of an element on several, as "2 7".
    std::string Layers_Of(const Attr *a) const {
        std::string s;
        const char *bits = names_.data() + a->name_at + 1 + static_cast<unsigned char>(names_[a->name_at]);
        for (int k = 0; k < 256; ++k) {
            if ((static_cast<unsigned char>(bits[k / 8]) & (0x80 >> (k % 8))) != 0)
                s += (s.empty() ? "" : " ") + std::to_string(k);
        }
        return s;
    }

    // ---- Writing pairs ----

    void Put(int code, const std::string &value) {
        if (out_ == nullptr) return;
        char head[16];
        const int n = std::snprintf(head, sizeof head, "%3d\n", code);
        out_->Put(head, static_cast<size_t>(n));
        *out_ << value;
        out_->Put("\n", 1);
    }
    void Put(int code, const char *value) { Put(code, std::string(value)); }
    void Int(int code, long long v) { Put(code, std::to_string(v)); }
    void Hex(int code, uint64_t handle) {
        Put(code, Format("%llX", static_cast<unsigned long long>(handle)));
    }
    // The shortest of 15 to 17 digits that reads back as the same double.
    void Real(int code, double v) {
        if (out_ == nullptr) return;
        if (v == 0.0) v = 0.0;  // no "-0"
        std::string s;
        for (int digits = 15; digits <= 17; ++digits) {
            s = Format("%.*g", digits, v);
            if (std::strtod(s.c_str(), nullptr) == v) break;
        }
        Put(code, s);
    }
    void Point(int code, V3 p, bool with_z = true) {
        Real(code, p.x);
        Real(code + 10, p.y);
        if (with_z) Real(code + 20, p.z);
    }
    void Extrusion(const Ocs &ocs) {
        if (!ocs.Is_World()) Point(210, ocs.n);
    }
    void Section(const char *name) {
        Put(0, "SECTION");
        Put(2, name);
    }

    // ---- Entities ----

    // Who an entity is: its handle, its owner, layer, colour, visibility and
    // the name it carries in its extended data.
    struct Who {
        uint64_t handle = 0;
        uint64_t owner = kModelRecord;
        std::string layer = "0";
        int colour = 256;  // ACI; 256 by layer, 0 by block
        bool invisible = false;
        const Attr *attr = nullptr;
        bool in_block = false;
    };

    void Head(const char *type, const Who &who, const char *subclass) {
        if (!who.in_block) ++report_.entities;
        Put(0, type);
        Hex(5, who.handle);
        Hex(330, who.owner);
        Put(100, "AcDbEntity");
        Put(8, who.layer);
        if (who.invisible) Int(60, 1);
        if (who.colour != 256) Int(62, who.colour);
        Put(100, subclass);
    }

    // The extended data naming the element, and its other layers.
    void Xdata(const Who &who) {
        if (who.attr == nullptr) return;
        Put(1001, kOurApp);
        Put(1000, Dxf_Text(Name_Of(who.attr), false));
        if (who.attr->several) Put(1000, "layers " + Layers_Of(who.attr));
    }

    void Extend(V3 p) {
        if (!Finite(p)) return;
        if (!have_extent_) {
            lo_ = hi_ = p;
            have_extent_ = true;
            return;
        }
        lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z)};
        hi_ = {std::max(hi_.x, p.x), std::max(hi_.y, p.y), std::max(hi_.z, p.z)};
    }

    void Point_Entity(const Who &who, V3 p) {
        Extend(p);
        Head("POINT", who, "AcDbPoint");
        Point(10, p);
        Xdata(who);
    }

    void Line_Entity(const Who &who, V3 a, V3 b) {
        Extend(a);
        Extend(b);
        Head("LINE", who, "AcDbLine");
        Point(10, a);
        Point(11, b);
        Xdata(who);
    }

    // The curve c + u cos a + v sin a for a from start over sweep (radians,
    // negative clockwise): an ARC, or a CIRCLE for a whole turn, when u and v
    // are perpendicular and of one length; else an ELLIPSE. False when it is
    // degenerate.
    bool Conic(const Who &who, V3 c, V3 u, V3 v, double start, double sweep) {
        const V3 n = Cross(u, v);
        const double lu = Norm(u), lv = Norm(v), ln = Norm(n);
        if (!(ln > 1e-300) || !std::isfinite(ln) || !Finite(c) || !std::isfinite(start) ||
            !std::isfinite(sweep) || !(ln > 1e-12 * lu * lv))
            return false;
        const bool whole = std::fabs(sweep) >= kTwoPi;
        for (int k = 0; k <= 32; ++k) {
            const double a = start + sweep * k / 32;
            Extend(c + std::cos(a) * u + std::sin(a) * v);
        }
        const Ocs ocs(Unit_Normal(n));
        if (std::fabs(lu - lv) <= 1e-9 * std::max(lu, lv) && std::fabs(Dot(u, v)) <= 1e-9 * lu * lv) {
            const double r = (lu + lv) / 2;
            const V3 oc = ocs.From_World(c);
            Head(whole ? "CIRCLE" : "ARC", who, "AcDbCircle");
            Point(10, oc);
            Real(40, r);
            Extrusion(ocs);
            if (!whole) {
                // v lies a quarter turn counter-clockwise from u about the
                // normal, so the angle a is the OCS angle of u plus a.
                const double base = std::atan2(Dot(u, ocs.ay), Dot(u, ocs.ax));
                const double from = sweep >= 0 ? start : start + sweep;
                Put(100, "AcDbArc");
                const double s = Degrees(base + from);
                Real(50, s);
                Real(51, Degrees(base + from + std::fabs(sweep)));
            }
            Xdata(who);
            return true;
        }
        // An ellipse: its axes where the point's distance from the centre is
        // greatest and least, t0 and t0 + a quarter turn.
        double t0 = 0.5 * std::atan2(2 * Dot(u, v), Dot(u, u) - Dot(v, v));
        V3 major = std::cos(t0) * u + std::sin(t0) * v;
        V3 minor = -std::sin(t0) * u + std::cos(t0) * v;
        if (Norm(minor) > Norm(major)) {
            t0 += kPi / 2;
            std::swap(major, minor);
            minor = -1.0 * minor;
        }
        Head("ELLIPSE", who, "AcDbEllipse");
        Point(10, c);
        Point(11, major);
        Point(210, ocs.n);
        Real(40, Norm(minor) / Norm(major));
        double from = (sweep >= 0 ? start : start + sweep) - t0;
        from = std::fmod(from, kTwoPi);
        if (from < 0) from += kTwoPi;
        Real(41, whole ? 0.0 : from);
        double to = whole ? kTwoPi : from + std::fabs(sweep);
        if (to > kTwoPi) to -= kTwoPi;
        Real(42, to);
        Xdata(who);
        return true;
    }

    // A TEXT at world point p, written along world direction x with world
    // up direction y (both scaled by the model); align 0 left on the
    // baseline at p, else the middle centre (1), left (2) or right (3) at p.
    // The text is as DXF holds it (Dxf_Text).
    bool Text_Entity(const Who &who, V3 p, V3 x, V3 y, double height, const std::string &text, int align) {
        if (!Finite(p) || !Finite(x) || !Finite(y) || !std::isfinite(height)) return false;
        const double sx = Norm(x);
        V3 ux = sx > 0 ? (1.0 / sx) * x : V3{1, 0, 0};
        V3 yp = y - Dot(y, ux) * ux;  // the up direction, square to the writing
        double sy = Norm(yp);
        V3 uy;
        if (sy > 1e-12 * std::max(1.0, Norm(y))) {
            uy = (1.0 / sy) * yp;
        } else {
            uy = Cross(V3{0, 0, 1}, ux);
            if (!(Norm(uy) > 1e-12)) uy = {0, 1, 0};
            uy = (1.0 / Norm(uy)) * uy;
            sy = sx > 0 ? sx : 1;
        }
        const Ocs ocs(Unit_Normal(Cross(ux, uy)));
        Extend(p);
        Head("TEXT", who, "AcDbText");
        const V3 op = ocs.From_World(p);
        Point(10, op);
        Real(40, height * sy);
        Put(1, text);
        const double rotation = Degrees(std::atan2(Dot(ux, ocs.ay), Dot(ux, ocs.ax)));
        if (rotation != 0) Real(50, rotation);
        if (sx > 0 && std::fabs(sx / sy - 1) > 1e-12) Real(41, sx / sy);
        Put(7, "Standard");
        static const int kH[4] = {0, 1, 0, 2}, kV[4] = {0, 2, 2, 2};
        if (align != 0) {
            Int(72, kH[align]);
            Point(11, op);
        }
        Extrusion(ocs);
        Put(100, "AcDbText");
        if (align != 0) Int(73, kV[align]);
        Xdata(who);
        return true;
    }

    // SOLID triangle a, b, c in the plane of normal n.
    void Solid_Entity(const Who &who, V3 a, V3 b, V3 c, V3 n) {
        const Ocs ocs(Unit_Normal(n));
        Extend(a);
        Extend(b);
        Extend(c);
        Head("SOLID", who, "AcDbTrace");
        Point(10, ocs.From_World(a));
        Point(11, ocs.From_World(b));
        Point(12, ocs.From_World(c));
        Point(13, ocs.From_World(c));
        Extrusion(ocs);
    }

    // ---- Elements ----

    void Left_Out(const Attr *a, const char *kind, uint64_t k, const std::string &why) {
        ++report_.left_out_count;
        if (report_.left_out.size() >= kMaxLeftOut) return;
        std::string name = Name_Of(a);
        if (name.empty()) name = Format("%s %llu", kind, static_cast<unsigned long long>(k));
        report_.left_out.push_back(Dxf_Text(name, false) + ": " + why);
    }

    void Element(uint16_t code, uint64_t k, const Record &r) {
        const Attr *a = Attr_Of(r.Int("attr_index"));
        if (a != nullptr && a->status == 0) {
            ++report_.dead;
            return;
        }
        Who who;
        who.handle = base_[Slot(code)] + k;
        who.attr = a;
        who.invisible = a != nullptr && a->status == 2;
        const int layer = a != nullptr ? a->layer : -1;
        const unsigned colour = (a != nullptr ? a->colour : 0u) % 16;
        if (layer >= 0) who.layer = Format("L%d", layer);
        if (out_ == nullptr) {
            who.colour = kAci[colour];
        } else {
            const int on_layer = layer >= 0 ? layer_aci_[layer] : 7;
            who.colour = kAci[colour] == on_layer ? 256 : kAci[colour];
        }
        const M4 &m = Model_Of(a);
        const char *kind = "element";
        bool done = false;
        std::string why = "coordinates that are not finite";
        switch (code) {
            case 101:
                kind = "point";
                done = Point_Of(who, m, r);
                break;
            case 103:
                kind = "segment";
                done = Segment_Of(who, m, r);
                break;
            case 104:
                kind = "circle";
                why = "a circle of no extent";
                done = Circle_Of(who, m, r);
                break;
            case 105:
                kind = "arc";
                why = "an arc of no extent";
                done = Arc_Of(who, m, r);
                break;
            case 130:
                kind = "spline";
                done = Spline_Of(who, m, r, &why);
                break;
            case 108:
                kind = "text";
                done = Text_Of(who, m, r);
                break;
            case 109:
                kind = "dimension";
                done = Dimension_Of(who, m, r, k, &why);
                break;
            default:
                break;
        }
        if (!done) {
            Left_Out(a, kind, k, why);
            return;
        }
        if (out_ == nullptr) {
            written_[Slot(code)][static_cast<size_t>(k)] = true;
            if (layer >= 0) {
                if (!used_[layer]) ++report_.layers;
                used_[layer] = true;
                ++colours_[static_cast<size_t>(layer)][colour];
            }
        }
        if (who.invisible) ++report_.hidden;
    }

    static V3 Field3(const Record &r, const char *x, const char *y, const char *z) {
        return {r.Real(x), r.Real(y), r.Real(z)};
    }

    bool Point_Of(const Who &who, const M4 &m, const Record &r) {
        const V3 p = m.Apply(Field3(r, "x", "y", "z"));
        if (!Finite(p)) return false;
        Point_Entity(who, p);
        return true;
    }

    bool Segment_Of(const Who &who, const M4 &m, const Record &r) {
        const V3 a = m.Apply(Field3(r, "start_point.x", "start_point.y", "start_point.z"));
        const V3 b = m.Apply(Field3(r, "end_point.x", "end_point.y", "end_point.z"));
        if (!Finite(a) || !Finite(b)) return false;
        Line_Entity(who, a, b);
        return true;
    }

    // The circle's plane axes are those DXF derives from its normal, so
    // that an untransformed circle keeps its own extrusion exactly. A
    // circle has no sense of turning: under a model that mirrors, the axes
    // are swapped so that the extrusion stays on the side of the normal.
    bool Circle_Of(const Who &who, const M4 &m, const Record &r) {
        const double radius = r.Real("radius");
        const Ocs ocs(Unit_Normal(Field3(r, "normal.x", "normal.y", "normal.z")));
        V3 u = m.Direction(radius * ocs.ax), v = m.Direction(radius * ocs.ay);
        const V3 cx = m.Direction({1, 0, 0}), cy = m.Direction({0, 1, 0}), cz = m.Direction({0, 0, 1});
        if (Dot(Cross(cx, cy), cz) < 0) std::swap(u, v);
        return Conic(who, m.Apply(Field3(r, "centre.x", "centre.y", "centre.z")), u, v, 0, kTwoPi);
    }

    bool Arc_Of(const Who &who, const M4 &m, const Record &r) {
        double o[9];
        for (int k = 0; k < 9; ++k) o[k] = r.Real(Format("orientation[%d]", k).c_str());
        const double radius = r.Real("radius"), rr = std::fabs(radius);
        const double start = r.Real("start_angle");
        const double sweep = Sweep(start, r.Real("end_angle"), radius);
        if (sweep == 0) return false;
        return Conic(who, m.Apply(Field3(r, "centre.x", "centre.y", "centre.z")),
                     m.Direction(rr * V3{o[0], o[3], o[6]}), m.Direction(rr * V3{o[1], o[4], o[7]}), start,
                     sweep);
    }

    bool Spline_Of(const Who &who, const M4 &m, const Record &r, std::string *why) {
        const int64_t first = r.Int("first_pole"), n = r.Int("nb_pts");
        if (n < 4) {
            *why = Format("%lld poles, fewer than the 4 of a curve", static_cast<long long>(n));
            return false;
        }
        if (first < 0 || static_cast<uint64_t>(first) + static_cast<uint64_t>(n) > poles_.size()) {
            *why = "poles beyond the pole section";
            return false;
        }
        std::vector<V3> pts(static_cast<size_t>(n));
        bool planar = true;
        for (size_t k = 0; k < pts.size(); ++k) {
            pts[k] = m.Apply(poles_[static_cast<size_t>(first) + k]);
            if (!Finite(pts[k])) return false;
            planar = planar && pts[k].z == pts[0].z;
        }
        for (const V3 &p : pts) Extend(p);
        std::vector<double> knots;
        Clamp(pts, knots);
        Head("SPLINE", who, "AcDbSpline");
        if (planar) Point(210, V3{0, 0, 1});
        Int(70, planar ? 8 : 0);
        Int(71, 3);
        Int(72, static_cast<long long>(knots.size()));
        Int(73, static_cast<long long>(pts.size()));
        Int(74, 0);
        Real(42, 1e-10);
        Real(43, 1e-10);
        for (double u : knots) Real(40, u);
        for (const V3 &p : pts) Point(10, p);
        Xdata(who);
        return true;
    }

    // The uniform cubic B-spline over poles (knots 0, 1, ..., n + 3, the
    // curve running from knot 3 to knot n) as the same curve over clamped
    // knots 0, 0, 0, 0, 1, ..., n - 4, n - 3 (four times): knots 3 and n are
    // inserted twice each (Boehm), so that the curve passes through a pole
    // at each end, and what lies beyond is cut off. Readers all agree on a
    // clamped spline's domain; some evaluate an unclamped one over all its
    // knots. The number of poles stays n.
    static void Clamp(std::vector<V3> &poles, std::vector<double> &knots) {
        const size_t n = poles.size();
        knots.resize(n + 4);
        for (size_t k = 0; k < knots.size(); ++k) knots[k] = static_cast<double>(k);
        const auto insert = [&poles, &knots](double u) {
            size_t k = 0;  // the last knot <= u
            while (k + 1 < knots.size() && knots[k + 1] <= u) ++k;
            std::vector<V3> q(poles.size() + 1);
            for (size_t i = 0; i < q.size(); ++i) {
                if (i + 3 <= k) {
                    q[i] = poles[i];
                } else if (i > k) {
                    q[i] = poles[i - 1];
                } else {
                    const double a = (u - knots[i]) / (knots[i + 3] - knots[i]);
                    // At the end of the domain the span is the last pole's:
                    // the pole after it does not exist and its weight is 0.
                    const V3 &right = i < poles.size() ? poles[i] : poles[i - 1];
                    q[i] = (1 - a) * poles[i - 1] + a * right;
                }
            }
            poles.swap(q);
            knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(k) + 1, u);
        };
        const double first = 3, last = static_cast<double>(n);
        insert(first);
        insert(first);
        insert(last);
        insert(last);
        // Two poles and two knots go at each end; the end knots do not act
        // on the curve, and become the ends of its domain.
        poles.erase(poles.begin(), poles.begin() + 2);
        poles.erase(poles.end() - 2, poles.end());
        knots.erase(knots.begin(), knots.begin() + 2);
        knots.erase(knots.end() - 2, knots.end());
        knots.front() = first;
        knots.back() = last;
        for (double &u : knots) u -= first;
    }

    bool Text_Of(const Who &who, const M4 &m, const Record &r) {
        const geofmt::Field *s = r.Find("text");
        const geofmt::Field *h = r.Find("height");
        double height = h != nullptr ? h->r : 1.0;
        if (!(height > 0)) height = 1.0;
        V3 x = Field3(r, "x_axis.x", "x_axis.y", "x_axis.z");
        V3 y = Field3(r, "y_axis.x", "y_axis.y", "y_axis.z");
        if (!(Norm(x) > 0)) x = {1, 0, 0};
        if (!(Norm(y) > 0)) y = {0, 1, 0};
        x = (1.0 / Norm(x)) * x;
        y = (1.0 / Norm(y)) * y;
        return Text_Entity(who, m.Apply(Field3(r, "x", "y", "z")), m.Direction(x), m.Direction(y), height,
                           Dxf_Text(s != nullptr ? s->text : std::string(), true), 0);
    }

    // The drawing of a dimension record, in its plane; false when it has
    // none (a comment, an unknown kind) or values that are not finite.
    static bool Draw_Dimension(const Record &r, Dim &dim, std::string *why) {
        float g[8];
        for (int k = 0; k < 8; ++k) g[k] = static_cast<float>(r.Real(Format("geom[%d]", k).c_str()));
        const P2 t{r.Real("x"), r.Real("y")};
        const int64_t kind = r.Int("kind");
        Style s{r.Real("h"), r.Real("arrows_length"), r.Real("arrows_angle"), 0, 0, 0};
        for (float v : g) {
            if (!std::isfinite(v)) return false;
        }
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(s.h) || !std::isfinite(s.arrow) ||
            !std::isfinite(s.angle))
            return false;
        if (!(s.h > 0)) s.h = 1.0;
        if (!(s.arrow > 0)) s.arrow = 0;
        if (!(s.angle > 0 && s.angle < kPi)) s.angle = kPi / 6;
        s.exo = s.arrow / 4;
        s.exe = s.arrow / 2;
        s.gap = s.arrow > 0 ? s.arrow / 4 : s.h / 4;
        dim.h = s.h;
        dim.arrow = s.arrow;
        dim.decimals = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, r.Int("nb_decimal"))));
        switch (kind) {
            case 0:
            case 1:
            case 2: {
                dim.label = "";
                Linear(static_cast<int>(kind), g, t, s, dim);
                // The value is known once drawn; the text shape takes it.
                dim.label = Format("%.*f", dim.decimals, dim.measure);
                dim.shapes.back().text = dim.label;
                return true;
            }
            case 3: {
                Angular(g, t, s, dim);
                dim.label = Format("%.*f%%%%d", dim.decimals, dim.measure * 180 / kPi);
                dim.shapes.back().text = dim.label;
                return true;
            }
            case 4: {
                Radius(g, t, s, dim);
                dim.label = Format("R%.*f", dim.decimals, dim.measure);
                dim.shapes.back().text = dim.label;
                return true;
            }
            case 5:
                *why = "";  // a leader, drawn apart
                return false;
            case 6:
                *why = "a comment dimension, which holds no text";
                return false;
            default:
                *why = Format("a dimension of unknown kind %lld", static_cast<long long>(kind));
                return false;
        }
    }

    // A shape of a dimension, placed by the model, as an entity of its block.
    void Shape_Entity(const Who &who, const Shape &s, const M4 &m, double h) {
        const auto world = [&m](P2 p) { return m.Apply(V3{p.x, p.y, 0}); };
        const V3 n = Cross(m.Direction({1, 0, 0}), m.Direction({0, 1, 0}));
        switch (s.kind) {
            case Shape::Kind::Line:
                Line_Entity(who, world(s.a), world(s.b));
                break;
            case Shape::Kind::Arrow:
                Solid_Entity(who, world(s.a), world(s.b), world(s.c), n);
                break;
            case Shape::Kind::Arc:
                Conic(who, world(s.a), m.Direction({s.r, 0, 0}), m.Direction({0, s.r, 0}), s.start, s.sweep);
                break;
            case Shape::Kind::Text: {
                const P2 up = Perp(s.b);
                Text_Entity(who, world(s.a), m.Direction({s.b.x, s.b.y, 0}), m.Direction({up.x, up.y, 0}), h,
                            s.text, s.align + 1);
                break;
            }
        }
    }

    // The block *Dn of dimension record k: its record's handle.
    uint64_t Block_Handle(uint64_t k) const { return block_base_ + kPerBlock * k; }
    static std::string Block_Name(uint64_t k) {
        return Format("*D%llu", static_cast<unsigned long long>(k + 1));
    }

    bool Dimension_Of(const Who &who, const M4 &m, const Record &r, uint64_t k, std::string *why) {
        Dim dim;
        if (!Draw_Dimension(r, dim, why)) {
            if (r.Int("kind") == 5) return Leader_Of(who, m, r);
            return false;
        }
        const auto world = [&m](P2 p) { return m.Apply(V3{p.x, p.y, 0}); };
        const Ocs ocs(Unit_Normal(Cross(m.Direction({1, 0, 0}), m.Direction({0, 1, 0}))));
        if (out_ == nullptr) {  // the block's shapes count in the extents
            ++dim_blocks_;
            Who inner;
            inner.in_block = true;
            for (const Shape &s : dim.shapes) Shape_Entity(inner, s, m, dim.h);
        }
        Head("DIMENSION", who, "AcDbDimension");
        Put(2, Block_Name(k));
        Point(10, world(dim.def10));
        Point(11, ocs.From_World(world(dim.text_mid)));
        Int(70, dim.type | 32 | 128);  // its own block; the text where the record puts it
        Int(71, 5);                    // the text's middle centre at 11
        Put(1, dim.label);
        Put(3, "Standard");
        Extrusion(ocs);
        if (dim.rotated || dim.aligned) {
            Put(100, "AcDbAlignedDimension");
            Point(13, world(dim.def13));
            Point(14, world(dim.def14));
            if (dim.rotated) {
                Real(50, dim.rotation);
                Put(100, "AcDbRotatedDimension");
            }
        } else if (dim.angular) {
            Put(100, "AcDb2LineAngularDimension");
            Point(13, world(dim.def13));
            Point(14, world(dim.def14));
            Point(15, world(dim.def15));
            Point(16, ocs.From_World(world(dim.def16)));
        } else if (dim.radial) {
            Put(100, "AcDbRadialDimension");
            Point(15, world(dim.def15));
            Real(40, dim.leader);
        }
        Dimstyle_Overrides(dim.arrow, dim.h, dim.decimals);
        Xdata(who);
        return true;
    }

    // The record's sizes as overrides of the dimension style, so that a CAD
    // program that draws the dimension again draws it alike.
    void Dimstyle_Overrides(double arrow, double h, int decimals) {
        Put(1001, "ACAD");
        Put(1000, "DSTYLE");
        Put(1002, "{");
        const std::pair<int, double> reals[] = {
            {41, arrow}, {42, arrow / 4}, {44, arrow / 2}, {140, h}, {147, arrow > 0 ? arrow / 4 : h / 4}};
        for (const auto &v : reals) {
            Int(1070, v.first);
            Real(1040, v.second);
        }
        Int(1070, 271);
        Int(1070, decimals);
        Put(1002, "}");
    }

    // Kind 5: a leader from the point annotated to the text position, with
    // an arrowhead at the point.
    bool Leader_Of(const Who &who, const M4 &m, const Record &r) {
        const V3 a = m.Apply(V3{r.Real("geom[2]"), r.Real("geom[3]"), 0});
        const V3 b = m.Apply(V3{r.Real("x"), r.Real("y"), 0});
        const double arrow = r.Real("arrows_length");
        if (!Finite(a) || !Finite(b) || !std::isfinite(arrow)) return false;
        const Ocs ocs(Unit_Normal(Cross(m.Direction({1, 0, 0}), m.Direction({0, 1, 0}))));
        Extend(a);
        Extend(b);
        Head("LEADER", who, "AcDbLeader");
        Put(3, "Standard");
        Int(71, 1);  // with an arrowhead
        Int(72, 0);  // straight
        Int(73, 3);  // no annotation
        Int(74, 0);
        Int(75, 0);
        Real(40, 0);
        Real(41, 0);
        Int(76, 2);
        Point(10, a);
        Point(10, b);
        Extrusion(ocs);
        Dimstyle_Overrides(arrow > 0 ? arrow : 0, r.Real("h") > 0 ? r.Real("h") : 1.0,
                           static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, r.Int("nb_decimal")))));
        Xdata(who);
        return true;
    }

    // ---- Sections ----

    void Var(const char *name) { Put(9, name); }

    void Header() {
        const V3 lo = have_extent_ ? lo_ : V3{0, 0, 0}, hi = have_extent_ ? hi_ : V3{0, 0, 0};
        Section("HEADER");
        Var("$ACADVER");
        Put(1, "AC1015");
        Var("$DWGCODEPAGE");
        Put(3, "ANSI_1252");
        Var("$INSBASE");
        Point(10, {0, 0, 0});
        Var("$EXTMIN");
        Point(10, lo);
        Var("$EXTMAX");
        Point(10, hi);
        Var("$LIMMIN");
        Point(10, lo, false);
        Var("$LIMMAX");
        Point(10, hi, false);
        Var("$TEXTSTYLE");
        Put(7, "Standard");
        Var("$CLAYER");
        Put(8, "0");
        Var("$DIMSTYLE");
        Put(2, "Standard");
        Var("$MEASUREMENT");
        Int(70, 1);
        Var("$INSUNITS");
        Int(70, 0);  // the file says nothing of its unit
        Var("$HANDSEED");
        Hex(5, seed_);
        Put(0, "ENDSEC");
        Section("CLASSES");
        const char *const classes[3][2] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
                                           {"ACDBPLACEHOLDER", "AcDbPlaceHolder"},
                                           {"LAYOUT", "AcDbLayout"}};
        for (const auto &c : classes) {
            Put(0, "CLASS");
            Put(1, c[0]);
            Put(2, c[1]);
            Put(3, "ObjectDBX Classes");
            Int(90, 0);
            Int(280, 0);
            Int(281, 0);
        }
        Put(0, "ENDSEC");
    }

    void Table(const char *name, uint32_t handle, long long count) {
        Put(0, "TABLE");
        Put(2, name);
        Hex(5, handle);
        Hex(330, 0);
        Put(100, "AcDbSymbolTable");
        Int(70, count);
    }

    void Record_Head(const char *type, uint64_t handle, uint32_t table, const char *subclass,
                     const std::string &name, int handle_code = 5) {
        Put(0, type);
        Hex(handle_code, handle);
        Hex(330, table);
        Put(100, "AcDbSymbolTableRecord");
        Put(100, subclass);
        Put(2, name);
        Int(70, 0);
    }

    void Layer(uint64_t handle, const std::string &name, int aci, bool plotted = true) {
        Record_Head("LAYER", handle, kLayerTable, "AcDbLayerTableRecord", name);
        Int(62, aci);
        Put(6, "Continuous");
        if (!plotted) Int(290, 0);
        Int(370, -3);
        Hex(390, kPlotStyleNormal);
    }

    void Tables() {
        Section("TABLES");
        Table("VPORT", kVportTable, 1);
        Record_Head("VPORT", kVportActive, kVportTable, "AcDbViewportTableRecord", "*Active");
        const V3 lo = have_extent_ ? lo_ : V3{0, 0, 0}, hi = have_extent_ ? hi_ : V3{0, 0, 0};
        const double w = std::max(hi.x - lo.x, 1e-6), h = std::max(hi.y - lo.y, 1e-6);
        Point(10, {0, 0, 0}, false);
        Point(11, {1, 1, 0}, false);
        Point(12, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0}, false);
        Point(13, {0, 0, 0}, false);
        Point(14, {1, 1, 0}, false);
        Point(15, {10, 10, 0}, false);
        Point(16, {0, 0, 1});
        Point(17, {0, 0, 0});
        Real(40, h * 1.1);
        Real(41, w / h);
        Real(42, 50);
        Real(43, 0);
        Real(44, 0);
        Real(50, 0);
        Real(51, 0);
        Int(71, 0);
        Int(72, 1000);
        Int(73, 1);
        Int(74, 3);
        Int(75, 0);
        Int(76, 0);
        Int(77, 0);
        Int(78, 0);
        Put(0, "ENDTAB");

        Table("LTYPE", kLtypeTable, 3);
        const std::pair<uint32_t, const char *> ltypes[] = {
            {kLtypeByBlock, "ByBlock"}, {kLtypeByLayer, "ByLayer"}, {kLtypeContinuous, "Continuous"}};
        for (const auto &l : ltypes) {
            Record_Head("LTYPE", l.first, kLtypeTable, "AcDbLinetypeTableRecord", l.second);
            Put(3, l.second == std::string("Continuous") ? "Solid line" : "");
            Int(72, 65);
            Int(73, 0);
            Real(40, 0);
        }
        Put(0, "ENDTAB");

        Table("LAYER", kLayerTable, static_cast<long long>(report_.layers + 2));
        Layer(kLayerZero, "0", 7);
        Layer(kLayerDefpoints, "Defpoints", 7, false);  // where CAD programs keep dimensions' points
        for (int l = 0; l < 256; ++l) {
            if (used_[l]) Layer(kLayerHandles + static_cast<uint64_t>(l), Format("L%d", l), layer_aci_[l]);
        }
        Put(0, "ENDTAB");

        Table("STYLE", kStyleTable, 1);
        Record_Head("STYLE", kStyleStandard, kStyleTable, "AcDbTextStyleTableRecord", "Standard");
        Real(40, 0);
        Real(41, 1);
        Real(50, 0);
        Int(71, 0);
        Real(42, 2.5);
        Put(3, "txt");
        Put(4, "");
        Put(0, "ENDTAB");

        Table("VIEW", kViewTable, 0);
        Put(0, "ENDTAB");
        Table("UCS", kUcsTable, 0);
        Put(0, "ENDTAB");

        Table("APPID", kAppidTable, 2);
        Record_Head("APPID", kAppidAcad, kAppidTable, "AcDbRegAppTableRecord", "ACAD");
        Record_Head("APPID", kAppidOurs, kAppidTable, "AcDbRegAppTableRecord", kOurApp);
        Put(0, "ENDTAB");

        Table("DIMSTYLE", kDimstyleTable, 1);
        Put(100, "AcDbDimStyleTable");
        Record_Head("DIMSTYLE", kDimstyleStandard, kDimstyleTable, "AcDbDimStyleTableRecord", "Standard",
                    105);
        // ISO proportions: arrows 2.5, extension lines 0.625 off the point
        // and 1.25 past the line, text 2.5 high above the line, 0.625 off.
        const std::pair<int, double> reals[] = {{40, 1},    {41, 2.5},  {42, 0.625}, {43, 3.75},
                                                {44, 1.25}, {140, 2.5}, {141, 2.5},  {147, 0.625}};
        for (const auto &v : reals) Real(v.first, v.second);
        const std::pair<int, int> ints[] = {{73, 0}, {74, 0}, {77, 1}, {78, 8}, {172, 1}, {271, 1}, {272, 1}};
        for (const auto &v : ints) Int(v.first, v.second);
        Hex(340, kStyleStandard);
        Put(0, "ENDTAB");

        Table("BLOCK_RECORD", kBlockRecordTable, static_cast<long long>(2 + dim_blocks_));
        Record_Head("BLOCK_RECORD", kModelRecord, kBlockRecordTable, "AcDbBlockTableRecord", "*Model_Space");
        Hex(340, kModelLayout);
        Record_Head("BLOCK_RECORD", kPaperRecord, kBlockRecordTable, "AcDbBlockTableRecord", "*Paper_Space");
        Hex(340, kPaperLayout);
        Each_Dimension_Block([&](uint64_t k, const Dim &, const M4 &) {
            Record_Head("BLOCK_RECORD", Block_Handle(k), kBlockRecordTable, "AcDbBlockTableRecord",
                        Block_Name(k));
        });
        Put(0, "ENDTAB");
        Put(0, "ENDSEC");
    }

    // The dimensions written as DIMENSION entities, with their drawings.
    void Each_Dimension_Block(const std::function<void(uint64_t, const Dim &, const M4 &)> &visit) {
        const std::vector<bool> &written = written_[Slot(109)];
        Each(109, [&](uint64_t k, const Record &r) {
            if (k >= written.size() || !written[static_cast<size_t>(k)]) return;
            Dim dim;
            std::string why;
            if (!Draw_Dimension(r, dim, &why)) return;  // a leader
            visit(k, dim, Model_Of(Attr_Of(r.Int("attr_index"))));
        });
    }

    void Block(uint64_t record, uint64_t begin, uint64_t end, const std::string &name, int flags,
               const std::function<void()> &content) {
        Put(0, "BLOCK");
        Hex(5, begin);
        Hex(330, record);
        Put(100, "AcDbEntity");
        Put(8, "0");
        Put(100, "AcDbBlockBegin");
        Put(2, name);
        Int(70, flags);
        Point(10, {0, 0, 0});
        Put(3, name);
        Put(1, "");
        content();
        Put(0, "ENDBLK");
        Hex(5, end);
        Hex(330, record);
        Put(100, "AcDbEntity");
        Put(8, "0");
        Put(100, "AcDbBlockEnd");
    }

    void Blocks() {
        Section("BLOCKS");
        Block(kModelRecord, kModelBlock, kModelEnd, "*Model_Space", 0, [] {});
        Block(kPaperRecord, kPaperBlock, kPaperEnd, "*Paper_Space", 0, [] {});
        Each_Dimension_Block([&](uint64_t k, const Dim &dim, const M4 &m) {
            const uint64_t h = Block_Handle(k);
            Block(h, h + 1, h + 2, Block_Name(k), 1, [&] {
                Who inner;
                inner.owner = h;
                inner.colour = 0;  // by block: the dimension's colour
                inner.in_block = true;
                uint64_t next = h + 3;
                for (const Shape &s : dim.shapes) {
                    if (next >= h + kPerBlock) break;
                    inner.handle = next++;
                    Shape_Entity(inner, s, m, dim.h);
                }
            });
            ++report_.blocks;
        });
        Put(0, "ENDSEC");
    }

    void Dictionary_Head(const char *type, uint32_t handle, uint32_t owner) {
        Put(0, type);
        Hex(5, handle);
        if (owner != 0) {
            Put(102, "{ACAD_REACTORS");
            Hex(330, owner);
            Put(102, "}");
        }
        Hex(330, owner);
        Put(100, "AcDbDictionary");
        Int(281, 1);
    }

    void Entry(const std::string &name, uint64_t handle) {
        Put(3, name);
        Hex(350, handle);
    }

    void Layout(uint32_t handle, const char *name, int order, uint32_t record) {
        Put(0, "LAYOUT");
        Hex(5, handle);
        Put(102, "{ACAD_REACTORS");
        Hex(330, kLayoutDict);
        Put(102, "}");
        Hex(330, kLayoutDict);
        Put(100, "AcDbPlotSettings");
        Put(1, "");
        Put(2, "none_device");
        Put(4, "");
        Put(6, "");
        for (int code = 40; code <= 49; ++code) Real(code, 0);
        Real(140, 0);
        Real(141, 0);
        Real(142, 1);
        Real(143, 1);
        Int(70, order == 0 ? 1024 : 0);
        Int(72, 1);
        Int(73, 0);
        Int(74, 5);
        Put(7, "");
        Int(75, 16);
        Real(147, 1);
        Real(148, 0);
        Real(149, 0);
        Put(100, "AcDbLayout");
        Put(1, name);
        Int(70, 1);
        Int(71, order);
        const V3 lo = have_extent_ ? lo_ : V3{0, 0, 0}, hi = have_extent_ ? hi_ : V3{0, 0, 0};
        Point(10, lo, false);
        Point(11, hi, false);
        Point(12, {0, 0, 0});
        Point(14, lo);
        Point(15, hi);
        Real(146, 0);
        Point(13, {0, 0, 0});
        Point(16, {1, 0, 0});
        Point(17, {0, 1, 0});
        Int(76, 0);
        Hex(330, record);
    }

    void Objects() {
        Section("OBJECTS");
        Dictionary_Head("DICTIONARY", kRootDict, 0);
        Entry("ACAD_GROUP", kGroupDict);
        Entry("ACAD_LAYOUT", kLayoutDict);
        Entry("ACAD_PLOTSTYLENAME", kPlotStyleDict);
        Dictionary_Head("DICTIONARY", kLayoutDict, kRootDict);
        Entry("Model", kModelLayout);
        Entry("Layout1", kPaperLayout);
        Dictionary_Head("ACDBDICTIONARYWDFLT", kPlotStyleDict, kRootDict);
        Entry("Normal", kPlotStyleNormal);
        Put(100, "AcDbDictionaryWithDefault");
        Hex(340, kPlotStyleNormal);
        Put(0, "ACDBPLACEHOLDER");
        Hex(5, kPlotStyleNormal);
        Put(102, "{ACAD_REACTORS");
        Hex(330, kPlotStyleDict);
        Put(102, "}");
        Hex(330, kPlotStyleDict);
        Layout(kModelLayout, "Model", 0, kModelRecord);
        Layout(kPaperLayout, "Layout1", 1, kPaperRecord);
        // The groups, then the dictionary that names them.
        std::vector<std::pair<std::string, uint64_t>> entries;
        std::set<std::string> taken;
        uint64_t unnamed = 0;
        for (uint16_t code : kGroupCodes) {
            Each(code, [&](uint64_t k, const Record &r) {
                const Attr *a = Attr_Of(r.Int("attr_index"));
                if (a != nullptr && a->status == 0) return;
                std::vector<uint64_t> members;
                if (code == 61) {
                    const geofmt::Field *f = r.Find("members");
                    if (f != nullptr) {
                        const auto member_code = static_cast<uint16_t>(r.Int("member_code"));
                        for (int32_t i : f->indices) Member(member_code, i, members);
                    }
                } else {
                    const geofmt::Field *f = r.Find("members");
                    if (f != nullptr) {
                        for (const geofmt::Ref &ref : f->refs) Member(ref.code, ref.index, members);
                    }
                }
                if (members.empty()) return;
                std::string name = Group_Name(Name_Of(a));
                const bool named = !name.empty() && taken.insert(name).second;
                if (!named) name = Format("*A%llu", static_cast<unsigned long long>(++unnamed));
                const uint64_t handle = base_[Slot(code)] + k;
                Put(0, "GROUP");
                Hex(5, handle);
                Put(102, "{ACAD_REACTORS");
                Hex(330, kGroupDict);
                Put(102, "}");
                Hex(330, kGroupDict);
                Put(100, "AcDbGroup");
                Put(300, code == 60 ? "group" : code == 61 ? "family" : "profile");
                Int(70, named ? 0 : 1);
                Int(71, 1);
                for (uint64_t h : members) Hex(340, h);
                entries.emplace_back(name, handle);
                ++report_.groups;
            });
        }
        Dictionary_Head("DICTIONARY", kGroupDict, kRootDict);
        for (const auto &e : entries) Entry(e.first, e.second);
        Put(0, "ENDSEC");
    }

    // The entity of a member, when one was written.
    void Member(uint16_t code, int64_t index, std::vector<uint64_t> &to) const {
        const size_t slot = Slot(code);
        if (slot >= 7 || index < 0) return;
        const std::vector<bool> &w = written_[slot];
        if (static_cast<uint64_t>(index) >= w.size() || !w[static_cast<size_t>(index)]) return;
        const uint64_t h = base_[slot] + static_cast<uint64_t>(index);
        if (std::find(to.begin(), to.end(), h) == to.end()) to.push_back(h);
    }

    geofmt::Source &source_;
    const geofmt::Outline &outline_;
    geofmt::Out *out_ = nullptr;  // null in the first pass
    Report report_;
    std::vector<Attr> attrs_;
    std::string names_;
    std::vector<M4> models_;
    std::vector<V3> poles_;
    std::vector<bool> written_[7];
    bool used_[256] = {};
    std::vector<std::vector<uint64_t>> colours_ =
        std::vector<std::vector<uint64_t>>(256, std::vector<uint64_t>(16));
    int layer_aci_[256] = {};
    uint64_t base_[11] = {};
    uint64_t block_base_ = 0;
    uint64_t dim_blocks_ = 0;  // found in the first pass
    uint64_t seed_ = 0;
    bool have_extent_ = false;
    V3 lo_{0, 0, 0}, hi_{0, 0, 0};
};

}  // namespace

Report Write_Dxf(geofmt::Source &source, const geofmt::Outline &outline, geofmt::Out &out) {
    Converter c(source, outline);
    return c.Run(out);
}

}  // namespace geoconvert
