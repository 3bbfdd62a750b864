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

#include "scene.h"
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
// DXF's arbitrary axis rule (the scene's, which places circles by it).
struct Ocs {
    V3 ax, ay, n;
    explicit Ocs(V3 normal) : n(normal) { scene::Arbitrary_Axes(n, &ax, &ay); }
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

double Degrees(double radians) {
    double d = std::fmod(radians * 180.0 / kPi, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

// ---- What is kept of the file -----------------------------------------------

// The element sections are the scene's (scene::Drawn_Sections(), in the
// order written), then the composites written as groups
// (scene::Composite_Sections()): one slot each.
size_t Slot_Count() { return scene::Drawn_Sections().size() + scene::Composite_Sections().size(); }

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

// Text as DXF holds it, from the scene's UTF-8: the characters of
// Windows-1252 (the drawing's code page) as its bytes, any other as
// \U+XXXX; a caret written "^ " (DXF's caret notation reads "^" and the
// next character as a control character). For TEXT, a run of two or more
// percent signs ending the text gets two more, so that the "%%" code the
// reader looks for there is an empty one and every sign shows.
std::string Dxf_Text(const std::string &utf8, bool text_codes) {
    static const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string s;
    s.reserve(utf8.size());
    for (size_t k = 0; k < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[k]);
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xF0) {
            n = 4;
            c = b & 0x07u;
        } else if (b >= 0xE0) {
            n = 3;
            c = b & 0x0Fu;
        } else if (b >= 0xC0) {
            n = 2;
            c = b & 0x1Fu;
        }
        for (size_t j = 1; j < n && k + j < utf8.size(); ++j)
            c = (c << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3Fu);
        k += n;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            s += '?';
        } else if (c == '^') {
            s += "^ ";
        } else if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            s += static_cast<char>(c);
        } else {
            int found = -1;
            for (int j = 0; j < 32; ++j) {
                if (kHigh[j] == c) found = j;
            }
            s += found >= 0 ? std::string(1, static_cast<char>(0x80 + found)) : Format("\\U+%04X", c);
        }
    }
    if (text_codes && s.size() >= 2 && s[s.size() - 1] == '%' && s[s.size() - 2] == '%') s += "%%";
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

// ---- The converter ----------------------------------------------------------

class Converter {
public:
    Converter(const geofmt::Outline &outline, const scene::Scene &drawing, const Dxf_Options &options)
        : outline_(outline), scene_(drawing), options_(options) {
        uint64_t next = kElementHandles;
        base_.assign(Slot_Count() + 1, 0);
        first_block_.assign(Slot_Count() + 1, 0);
        for (const scene::Drawn_Section &d : scene::Drawn_Sections()) {
            base_[Slot(d.code)] = next;
            next += Found(d.code) + 1;
        }
        // The blocks of the dimensions, section after section.
        uint64_t blocks = 0;
        for (const scene::Drawn_Section &d : scene::Drawn_Sections()) {
            if (d.cls != scene::Class::kDimension) continue;
            first_block_[Slot(d.code)] = blocks;
            blocks += Found(d.code) + 1;
        }
        block_base_ = next;
        next += kPerBlock * blocks;
        for (const scene::Composite_Section &c : scene::Composite_Sections()) {
            base_[Slot(c.code)] = next;
            next += Found(c.code) + 1;
        }
        seed_ = next;
    }

    Report Run(geofmt::Out &out) {
        written_.assign(scene::Drawn_Sections().size(), {});
        for (const scene::Drawn_Section &d : scene::Drawn_Sections())
            written_[Slot(d.code)].assign(static_cast<size_t>(Found(d.code)), false);
        // First pass: what is written, where, in which colours.
        scene_.Each([&](const scene::Element &e) { Element(e); });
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
        scene_.Each([&](const scene::Element &e) { Element(e); });
        Put(0, "ENDSEC");
        Objects();
        Put(0, "EOF");
        return report_;
    }

private:
    // ---- Reading ----

    uint64_t Found(uint16_t code) const {
        const geofmt::SectionHead *s = outline_.Find_Section(code);
        return s != nullptr ? s->found : 0;
    }

    // The slot of a section: its place among the drawn sections, then
    // among the composites; Slot_Count() for any other.
    static size_t Slot(uint16_t code) {
        const std::vector<scene::Drawn_Section> &drawn = scene::Drawn_Sections();
        for (size_t k = 0; k < drawn.size(); ++k) {
            if (drawn[k].code == code) return k;
        }
        const std::vector<scene::Composite_Section> &composites = scene::Composite_Sections();
        for (size_t k = 0; k < composites.size(); ++k) {
            if (composites[k].code == code) return drawn.size() + k;
        }
        return Slot_Count();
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
        const scene::Element *element = nullptr;  // null: no extended data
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
        const scene::Element *e = who.element;
        if (e == nullptr || e->attr < 0) return;
        Put(1001, kOurApp);
        Put(1000, Dxf_Text(e->name, false));
        if (e->layers.size() > 1) {
            std::string l;
            for (int k : e->layers) l += (l.empty() ? "" : " ") + std::to_string(k);
            Put(1000, "layers " + l);
        }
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
    // baseline at p, or its middle (1) or right end (2) on the baseline at p.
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
        if (align != 0) {
            Int(72, align);
            Point(11, op);
        }
        Extrusion(ocs);
        Put(100, "AcDbText");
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

    void Left_Out(const scene::Element &e, const std::string &why) {
        ++report_.left_out_count;
        if (report_.left_out.size() >= kMaxLeftOut) return;
        std::string name = e.name;
        if (name.empty()) name = Format("%s %llu", e.cls, static_cast<unsigned long long>(e.record));
        report_.left_out.push_back(Dxf_Text(name, false) + ": " + why);
    }

    Who Who_Of(const scene::Element &e) const {
        Who who;
        who.handle = base_[Slot(e.code)] + e.record;
        who.element = &e;
        who.invisible = e.state == scene::Element::State::kHidden;
        const unsigned colour = e.colour % 16;
        if (e.layer >= 0) who.layer = Format("L%d", e.layer);
        if (out_ == nullptr) {
            who.colour = kAci[colour];
        } else {
            const int on_layer = e.layer >= 0 ? layer_aci_[e.layer] : 7;
            who.colour = kAci[colour] == on_layer ? 256 : kAci[colour];
        }
        return who;
    }

    void Element(const scene::Element &e) {
        using State = scene::Element::State;
        if (e.state == State::kDead) {
            ++report_.dead;
            return;
        }
        if (e.state == State::kLeftOut) {
            Left_Out(e, e.why);
            return;
        }
        const Who who = Who_Of(e);
        bool done = false;
        if (e.is_dimension) {
            done = Dimension_Of(who, e);
        } else if (e.shapes.size() == 1) {
            done = Shape_Entity(who, e.shapes[0]);
        }
        if (!done) {
            Left_Out(e, e.klass == scene::Class::kCircle || e.klass == scene::Class::kArc
                            ? "a curve of no extent"
                            : "coordinates that are not finite");
            return;
        }
        if (out_ == nullptr) {
            written_[Slot(e.code)][static_cast<size_t>(e.record)] = true;
            if (e.layer >= 0) {
                if (!used_[e.layer]) ++report_.layers;
                used_[e.layer] = true;
                ++colours_[static_cast<size_t>(e.layer)][e.colour % 16];
            }
        }
        if (who.invisible) ++report_.hidden;
    }

    // A shape of the scene as an entity.
    bool Shape_Entity(const Who &who, const scene::Shape &s) {
        using K = scene::Shape::Kind;
        switch (s.kind) {
            case K::kPoint:
                Extend(s.pts[0]);
                Head("POINT", who, "AcDbPoint");
                Point(10, s.pts[0]);
                Xdata(who);
                return true;
            case K::kLine:
                Line_Entity(who, s.pts[0], s.pts[1]);
                return true;
            case K::kConic:
                return Conic(who, s.pts[0], s.u, s.v, s.start, s.sweep);
            case K::kSpline:
                Spline_Entity(who, s.poles);
                return true;
            case K::kArrow:
                Solid_Entity(who, s.pts[0], s.pts[1], s.pts[2],
                             Cross(s.pts[1] - s.pts[0], s.pts[2] - s.pts[0]));
                return true;
            case K::kText: {
                const scene::Text &t = s.text;
                const int align = t.anchor == scene::Anchor::kStart    ? 0
                                  : t.anchor == scene::Anchor::kMiddle ? 1
                                                                       : 2;
                return Text_Entity(who, t.at, t.x, t.y, t.height, Dxf_Text(t.chars, true), align);
            }
        }
        return false;
    }

    void Spline_Entity(const Who &who, std::vector<V3> pts) {
        bool planar = true;
        for (const V3 &p : pts) planar = planar && p.z == pts[0].z;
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

    // The number of a dimension's block, counted over the dimension
    // sections; the block *Dn of number k: its record's handle.
    uint64_t Block_Of(const scene::Element &e) const { return first_block_[Slot(e.code)] + e.record; }
    uint64_t Block_Handle(uint64_t k) const { return block_base_ + kPerBlock * k; }
    static std::string Block_Name(uint64_t k) {
        return Format("*D%llu", static_cast<unsigned long long>(k + 1));
    }

    // A dimension's plane for DXF: +Z when it lies in the world's XY plane
    // (whichever way a model turned it), so that its points and angles are
    // those of the world as every reader takes them.
    static V3 Dimension_Normal(const scene::Dimension &d) {
        if (std::fabs(d.normal.x) < 1e-12 && std::fabs(d.normal.y) < 1e-12) return {0, 0, 1};
        return Unit_Normal(d.normal);
    }

    bool Dimension_Of(const Who &who, const scene::Element &e) {
        using T = scene::Dimension::Type;
        const scene::Dimension &d = e.dim;
        if (d.type == T::kLeader) return Leader_Of(who, e);
        const Ocs ocs(Dimension_Normal(d));
        if (out_ == nullptr) {  // the block's shapes count in the extents
            ++dim_blocks_;
            Who inner;
            inner.in_block = true;
            for (const scene::Shape &s : e.shapes) Shape_Entity(inner, s);
        }
        int type = 0;
        switch (d.type) {
            case T::kLinear:
                type = 0;
                break;
            case T::kAligned:
                type = 1;
                break;
            case T::kAngular:
                type = 2;
                break;
            case T::kDiameter:
                type = 3;
                break;
            case T::kRadius:
                type = 4;
                break;
            default:
                type = 0;
                break;
        }
        Head("DIMENSION", who, "AcDbDimension");
        Put(2, Block_Name(Block_Of(e)));
        // 10: the dimension line's point (linear), the second line's far
        // point (angular), the centre (radius), the first end (diameter).
        const V3 p10 = d.type == T::kAngular                            ? d.p4
                       : d.type == T::kRadius || d.type == T::kDiameter ? d.p1
                                                                        : d.line;
        Point(10, p10);
        Point(11, ocs.From_World(d.text_mid));
        Int(70, type | 32 | 128);  // its own block; the text where the record puts it
        Int(71, 5);                // the text's middle centre at 11
        Put(1, Dxf_Text(d.label, true));
        Put(3, "Standard");
        Extrusion(ocs);
        if (d.type == T::kLinear || d.type == T::kAligned || d.type == T::kNone) {
            Put(100, "AcDbAlignedDimension");
            Point(13, d.p1);
            Point(14, d.p2);
            double angle = std::fmod(d.angle, 360.0);
            if (angle < 0) angle += 360.0;
            // The measuring direction (its angle in the dimension's OCS), so
            // that a reader measures along it, aligned or rotated.
            const double rad = d.angle * kPi / 180.0;
            const V3 dir = ocs.From_World({std::cos(rad), std::sin(rad), 0});
            angle = Degrees(std::atan2(dir.y, dir.x));
            Real(50, angle);
            if (d.type != T::kAligned) Put(100, "AcDbRotatedDimension");
        } else if (d.type == T::kAngular) {
            Put(100, "AcDb2LineAngularDimension");
            Point(13, d.p1);
            Point(14, d.p2);
            Point(15, d.p3);
            Point(16, ocs.From_World(d.arc));
        } else if (d.type == T::kDiameter) {
            Put(100, "AcDbDiametricDimension");
            Point(15, d.p2);
            Real(40, 0);
        } else if (d.type == T::kRadius) {
            Put(100, "AcDbRadialDimension");
            Point(15, d.p2);
            Real(40, 0);
        }
        Dimstyle_Overrides(d);
        Xdata(who);
        return true;
    }

    // The record's sizes as overrides of the dimension style, so that a CAD
    // program that draws the dimension again draws it alike.
    // The sizes are the scene's: arrowhead, the gap between a feature and
    // its extension line, the extension past the dimension line, the text
    // height, the clearance about the text.
    void Dimstyle_Overrides(const scene::Dimension &d) {
        Put(1001, "ACAD");
        Put(1000, "DSTYLE");
        Put(1002, "{");
        const std::pair<int, double> reals[] = {
            {41, d.arrow}, {42, d.gap}, {44, d.overshoot}, {140, d.h}, {147, d.clear}};
        for (const auto &v : reals) {
            Int(1070, v.first);
            Real(1040, v.second);
        }
        Int(1070, 271);
        Int(1070, d.decimals);
        Put(1002, "}");
    }

    // Kind 5: a leader from the point annotated to the text position, with
    // an arrowhead at the point.
    bool Leader_Of(const Who &who, const scene::Element &e) {
        const scene::Dimension &d = e.dim;
        const Ocs ocs(Dimension_Normal(d));
        Extend(d.p1);
        Extend(d.p2);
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
        Point(10, d.p1);
        Point(10, d.p2);
        Extrusion(ocs);
        Dimstyle_Overrides(d);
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
        Int(70, options_.units);  // 0 unless told: the file says nothing of its unit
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
        Each_Dimension_Block([&](const scene::Element &e) {
            Record_Head("BLOCK_RECORD", Block_Handle(Block_Of(e)), kBlockRecordTable, "AcDbBlockTableRecord",
                        Block_Name(Block_Of(e)));
        });
        Put(0, "ENDTAB");
        Put(0, "ENDSEC");
    }

    // The dimensions written as DIMENSION entities, with their drawings.
    void Each_Dimension_Block(const std::function<void(const scene::Element &)> &visit) {
        for (const scene::Drawn_Section &d : scene::Drawn_Sections()) {
            if (d.cls != scene::Class::kDimension) continue;
            const std::vector<bool> &written = written_[Slot(d.code)];
            scene_.Each(
                [&](const scene::Element &e) {
                    if (e.record >= written.size() || !written[static_cast<size_t>(e.record)]) return;
                    if (e.dim.type == scene::Dimension::Type::kLeader) return;
                    visit(e);
                },
                d.code);
        }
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
        Each_Dimension_Block([&](const scene::Element &e) {
            const uint64_t h = Block_Handle(Block_Of(e));
            Block(h, h + 1, h + 2, Block_Name(Block_Of(e)), 1, [&] {
                Who inner;
                inner.owner = h;
                inner.colour = 0;  // by block: the dimension's colour
                inner.in_block = true;
                uint64_t next = h + 3;
                for (const scene::Shape &s : e.shapes) {
                    if (next >= h + kPerBlock) break;
                    inner.handle = next++;
                    Shape_Entity(inner, s);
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
        scene_.Each_Composite([&](const scene::Composite &c) {
            if (c.dead) return;
            std::vector<uint64_t> members;
            for (const scene::Composite::Member &m : c.members) Member(m.code, m.index, members);
            if (members.empty()) return;
            std::string name = Group_Name(c.name);
            const bool named = !name.empty() && taken.insert(name).second;
            if (!named) name = Format("*A%llu", static_cast<unsigned long long>(++unnamed));
            const uint64_t handle = base_[Slot(c.code)] + c.record;
            Put(0, "GROUP");
            Hex(5, handle);
            Put(102, "{ACAD_REACTORS");
            Hex(330, kGroupDict);
            Put(102, "}");
            Hex(330, kGroupDict);
            Put(100, "AcDbGroup");
            Put(300, c.what);
            Int(70, named ? 0 : 1);
            Int(71, 1);
            for (uint64_t h : members) Hex(340, h);
            entries.emplace_back(name, handle);
            ++report_.groups;
        });
        Dictionary_Head("DICTIONARY", kGroupDict, kRootDict);
        for (const auto &e : entries) Entry(e.first, e.second);
        Put(0, "ENDSEC");
    }

    // The entity of a member, when one was written.
    void Member(uint16_t code, int64_t index, std::vector<uint64_t> &to) const {
        const size_t slot = Slot(code);
        if (slot >= written_.size() || index < 0) return;
        const std::vector<bool> &w = written_[slot];
        if (static_cast<uint64_t>(index) >= w.size() || !w[static_cast<size_t>(index)]) return;
        const uint64_t h = base_[slot] + static_cast<uint64_t>(index);
        if (std::find(to.begin(), to.end(), h) == to.end()) to.push_back(h);
    }

    const geofmt::Outline &outline_;
    const scene::Scene &scene_;
    Dxf_Options options_;
    geofmt::Out *out_ = nullptr;  // null in the first pass
    Report report_;
    std::vector<std::vector<bool>> written_;  // a drawn section's records written, by slot
    bool used_[256] = {};
    std::vector<std::vector<uint64_t>> colours_ =
        std::vector<std::vector<uint64_t>>(256, std::vector<uint64_t>(16));
    int layer_aci_[256] = {};
    std::vector<uint64_t> base_;         // a slot's first handle
    std::vector<uint64_t> first_block_;  // a dimension section's first block number
    uint64_t block_base_ = 0;
    uint64_t dim_blocks_ = 0;  // found in the first pass
    uint64_t seed_ = 0;
    bool have_extent_ = false;
    V3 lo_{0, 0, 0}, hi_{0, 0, 0};
};

}  // namespace

int Units_Code(const std::string &name) {
    const std::pair<const char *, int> units[] = {{"none", 0}, {"in", 1}, {"ft", 2}, {"mm", 4},
                                                  {"cm", 5},   {"m", 6},  {"um", 13}};
    for (const auto &u : units) {
        if (name == u.first) return u.second;
    }
    return -1;
}

Report Write_Dxf(const geofmt::Outline &outline, const scene::Scene &drawing, const Dxf_Options &options,
                 geofmt::Out &out) {
    Converter c(outline, drawing, options);
    return c.Run(out);
}

}  // namespace geoconvert
