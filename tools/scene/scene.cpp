// scene.cpp -- the drawing of a geometry file, and its drafting rules.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "plane.h"
#include "text.h"

namespace scene {

using geofmt::Format;
using geofmt::kPi;
using geofmt::kTwoPi;
using geofmt::Record;

// ---- Texts ---------------------------------------------------------------------

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where it defines no character.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Appends c in one to four bytes, the lead byte holding the top bits and each following byte six
// more: 0xE9 becomes C3 A9. It does not reject surrogates or values past U+10FFFF; Decode has
// turned those into '?' before it calls.
void Put_Utf8(uint32_t c, std::string &out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// True for the C0 controls, DEL and the C1 range. Tab and line feed count as well, so a decoded
// text stays on one line.
bool Control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The stand-by when the caller gives no font metrics: 0.56 of the text height for each character,
// whatever the character. "R12.50" has six, so it advances 3.36 heights.
class Estimated : public Metrics {
public:
    double Advance(const std::string &utf8) const override {
        return 0.56 * static_cast<double>(Characters(utf8));
    }
};

}  // namespace

// The match is exact, case included. For an unknown name *e keeps its value, so a default set by
// the caller survives.
bool Parse_Encoding(const std::string &name, Encoding *e) {
    if (name == "cp1252") {
        *e = Encoding::kCp1252;
    } else if (name == "latin-1") {
        *e = Encoding::kLatin1;
    } else if (name == "utf-8") {
        *e = Encoding::kUtf8;
    } else {
        return false;
    }
    return true;
}

// Gives back the names Parse_Encoding takes, so that a name printed from here can be parsed again.
const char *Encoding_Name(Encoding e) {
    switch (e) {
        case Encoding::kLatin1:
            return "latin-1";
        case Encoding::kUtf8:
            return "utf-8";
        default:
            return "cp1252";
    }
}

// Turns bytes of the file into valid UTF-8 without control characters. It does not fail: what
// cannot be decoded becomes '?', and decoding goes on with the next byte.
std::string Decode(const std::string &bytes, Encoding e) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        uint32_t c = b;
        if (e == Encoding::kCp1252 && b >= 0x80 && b < 0xA0) {
            c = kCp1252High[b - 0x80];
            // The table has 0 at five places, byte 0x81 for one; these must not go out as NUL
            // characters.
            if (c == 0) c = '?';
        } else if (e == Encoding::kUtf8 && b >= 0x80) {
            // The shortest form only, no surrogates, nothing past U+10FFFF.
            const int n = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? (b < 0xF0 ? 2 : 0) : b >= 0xC2 ? 1 : 0;
            // The lead byte's share of the value: three bits before three following bytes, four
            // before two, five before one. For n = 0 the value is not used, since ok is false from
            // the start.
            uint32_t v = n == 3 ? b & 0x07u : n == 2 ? b & 0x0Fu : b & 0x1Fu;
            // The last following byte must lie within the string, or the loop below would read
            // past its end when a text is cut in the middle of a character.
            bool ok = n > 0 && k + static_cast<size_t>(n) < bytes.size() + 0;
            for (int j = 1; ok && j <= n; ++j) {
                const auto t = static_cast<unsigned char>(bytes[k + static_cast<size_t>(j)]);
                ok = (t & 0xC0) == 0x80;
                v = (v << 6) | (t & 0x3Fu);
            }
            // The bit pattern alone admits too much. E0 80 AF has well-formed following bytes but
            // gives 0x2F, which belongs in one byte, and so is refused as below 0x800. Two-byte
            // forms need no such test, because lead bytes C0 and C1 already gave n = 0.
            ok = ok && !(n == 2 && v < 0x800) && !(n == 3 && (v < 0x10000 || v > 0x10FFFF)) &&
                 !(v >= 0xD800 && v < 0xE000);
            if (ok) {
                // Steps over the following bytes; the loop's own increment steps over the lead
                // byte.
                k += static_cast<size_t>(n);
                c = v;
            } else {
                // Only the lead byte is used up here. The bytes after it are tried again by
                // themselves, so C3 41 gives "?A" and the letter is not lost.
                c = '?';
            }
        }
        // Tested on the decoded character, not on the byte: a Latin-1 byte 0x85 and the UTF-8 pair
        // C2 85 both become '?', while the cp1252 byte 0x85 is by now U+2026 and stays.
        if (Control(c)) c = '?';
        Put_Utf8(c, out);
    }
    return out;
}

// Like Parse_Encoding, leaves *s untouched when the name is not known.
bool Parse_Dim_Style(const std::string &name, Dim_Style *s) {
    if (name == "iso") {
        *s = Dim_Style::kIso;
    } else if (name == "ansi") {
        *s = Dim_Style::kAnsi;
    } else {
        return false;
    }
    return true;
}

// One object made on the first call and kept to the end of the program, so the options of a scene
// can hold its address.
const Metrics &Estimated_Metrics() {
    static const Estimated estimated;
    return estimated;
}

// Counts the bytes that do not continue a character, those other than 10xxxxxx. The count is of
// code points: C3 A9 counts once, but a letter and a separate combining accent count as two.
size_t Characters(const std::string &utf8) {
    size_t n = 0;
    for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// ---- Sections ------------------------------------------------------------------

bool Class_Named(const char *name, Class *c) {
    for (size_t k = 0; k < kClassCount; ++k) {
        if (std::strcmp(kClassNames[k], name) == 0) {
            *c = static_cast<Class>(k);
            return true;
        }
    }
    return false;
}

const std::vector<Drawn_Section> &Drawn_Sections() {
    static const std::vector<Drawn_Section> sections = [] {
        std::vector<Drawn_Section> out;
        for (uint16_t code : geofmt::Drawn_Codes()) {
            Class c;
            if (Class_Named(geofmt::Drawn_Class(code), &c))
                out.push_back(Drawn_Section{c, code, kClassNames[static_cast<size_t>(c)]});
        }
        return out;
    }();
    return sections;
}

const Drawn_Section *Drawn_Of(uint16_t code) {
    for (const Drawn_Section &d : Drawn_Sections()) {
        if (d.code == code) return &d;
    }
    return nullptr;
}

const std::vector<Composite_Section> &Composite_Sections() {
    // The names are records.def's plural nouns ("groups", "families"), kept
    // for the life of the program.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (uint16_t code : geofmt::Composite_Codes()) {
            std::string n = geofmt::Type_Of_Code(code)->name;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, "ies") == 0) {
                n.replace(n.size() - 3, 3, "y");
            } else if (n.size() > 1 && n.back() == 's') {
                n.pop_back();
            }
            out.push_back(n);
        }
        return out;
    }();
    static const std::vector<Composite_Section> sections = [] {
        std::vector<Composite_Section> out;
        const std::vector<uint16_t> &codes = geofmt::Composite_Codes();
        for (size_t k = 0; k < codes.size(); ++k)
            out.push_back(Composite_Section{codes[k], names[k].c_str()});
        return out;
    }();
    return sections;
}

const char *Class_Of(uint16_t code) {
    const Drawn_Section *d = Drawn_Of(code);
    return d != nullptr ? d->name : nullptr;
}

void Arbitrary_Axes(V3 n, V3 *x, V3 *y, V3 otherwise) {
    const V3 w = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? V3{0, 1, 0} : V3{0, 0, 1};
    const V3 c = geofmt::Cross(w, n);
    const double l = geofmt::Norm(c);
    *x = l > 0 && std::isfinite(l) ? (1.0 / l) * c : otherwise;
    *y = geofmt::Cross(n, *x);
}

// The other two constructors end here, differing just in where the records come from. The records
// function is kept and called again for each pass: three times by Read_Common, then once per drawn
// section in every call of Each. It must give the same records in the same order each time.
Scene::Scene(Records_Of records, const Options &options, std::vector<geofmt::Problem> findings)
    : records_(std::move(records)), options_(options), findings_(std::move(findings)) {
    // Build and the drafting code use the metrics without a test for null, so the default has to
    // be in place before any element is built.
    if (options_.metrics == nullptr) options_.metrics = &Estimated_Metrics();
    Read_Common();
}

// Draws from the source without holding the records: each pass reads the section again. The
// function keeps references to source and outline, so both must outlive the scene. A section that
// is absent simply gives no records.
Scene::Scene(geofmt::Source &source, const geofmt::Outline &outline, const Options &options)
    : Scene(
          [&source, &outline](uint16_t code, const std::function<void(uint64_t, const Record &)> &visit) {
              const geofmt::SectionHead *s = outline.Find_Section(code);
              if (s == nullptr) return;
              uint64_t k = 0;
              geofmt::Read_Records(source, *s, [&](const Record &r) { visit(k++, r); });
          },
          options, outline.problems) {}

// Draws from a file already decoded. The file is held by reference as well and must outlive the
// scene, with its records unchanged.
Scene::Scene(const geofmt::File &file, const Options &options)
    : Scene(
          [&file](uint16_t code, const std::function<void(uint64_t, const Record &)> &visit) {
              const geofmt::Section *s = file.Find_Section(code);
              if (s == nullptr) return;
              for (size_t k = 0; k < s->records.size(); ++k) visit(k, s->records[k]);
          },
          options, file.problems) {}

// Loads what elements refer to by index: attributes, model matrices and poles. One entry is added
// for each record, in order, so that an entry's place in its vector is the record's index. The
// attributes must come first, because a model finds its parent through them.
void Scene::Read_Common() {
    records_(10, [this](uint64_t, const Record &r) {
        Attr a;
        a.status = static_cast<uint8_t>(r.Int("status"));
        a.colour = static_cast<uint16_t>(r.Int("colour"));
        a.model = static_cast<int32_t>(r.Int("model"));
        const geofmt::Field *n = r.Find("name");
        const geofmt::Field *l = r.Find("layers");
        if (l != nullptr && !l->layers.empty())
            a.layer = static_cast<int16_t>(l->layers.front());  // ascending
        // Most of the layer data is kept small: one layer fits in the attribute itself, and just a
        // record with several gets the bit field after its name.
        a.several = l != nullptr && l->layers.size() > 1;
        // Names are packed end to end in one string as a length byte, the text and, when several
        // is set, 32 layer bytes. name_at is the place of the length byte; Name_Of and Layers_Of
        // depend on this order.
        a.name_at = names_.size();
        // Cut to 255 bytes because the length has to fit in the one byte written next.
        const std::string name = n != nullptr ? n->text.substr(0, 255) : std::string();
        names_ += static_cast<char>(name.size());
        names_ += name;
        if (a.several) {
            char bits[32] = {};
            // The bit order is the one Layer_Set reads, highest bit first: layer 10 sets 0x20 in
            // byte 1. The array has room for layers 0 to 255.
            for (int k : l->layers) bits[k / 8] = static_cast<char>(bits[k / 8] | (0x80 >> (k % 8)));
            names_.append(bits, 32);
        }
        attrs_.push_back(a);
    });
    // mat_tot of every model: its parent's times its own mat_local; a parent
    // that does not come before its model is ignored (no loops).
    records_(107, [this](uint64_t, const Record &r) {
        static const char *const kMat[16] = {
            "mat_local[0]",  "mat_local[1]",  "mat_local[2]",  "mat_local[3]",
            "mat_local[4]",  "mat_local[5]",  "mat_local[6]",  "mat_local[7]",
            "mat_local[8]",  "mat_local[9]",  "mat_local[10]", "mat_local[11]",
            "mat_local[12]", "mat_local[13]", "mat_local[14]", "mat_local[15]"};
        M4 local{};
        for (int k = 0; k < 16; ++k) local.m[k] = r.Real(kMat[k]);
        const Attr *a = Attr_Of(r.Int("attr_index"));
        // For a model's own record the attribute's model is its parent; for a drawn element it is
        // the model the element lies in.
        const int parent = a != nullptr ? a->model : -1;
        // models_ holds just the models before this one, so this single test refuses a parent that
        // is unknown, later or the model itself. If model 2 names parent 5, it keeps its local
        // matrix alone.
        if (parent >= 0 && static_cast<size_t>(parent) < models_.size()) {
            // The parent's entry is already its total, so one product covers the whole chain of
            // ancestors. The order matters: a point goes through the local matrix first, then
            // through the parent's.
            models_.push_back(Mult(models_[static_cast<size_t>(parent)], local));
        } else {
            models_.push_back(local);
        }
    });
    // The poles of all splines lie in one list; a spline picks its own by first_pole and nb_pts.
    records_(132, [this](uint64_t, const Record &r) {
        poles_.push_back({r.Real("x"), r.Real("y"), r.Real("z")});
    });
}

// Null for a negative index or one past the last attribute, which callers treat as an element
// without attributes. The pointer leads into attrs_ and would be lost if that vector grew.
const Scene::Attr *Scene::Attr_Of(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= attrs_.size()) return nullptr;
    return &attrs_[static_cast<size_t>(index)];
}

// An element with no attributes, no model or a model number that does not exist is taken to be in
// world coordinates already, hence the identity.
const M4 &Scene::Model_Of(const Attr *a) const {
    static const M4 identity = M4::Identity();
    if (a == nullptr || a->model < 0 || static_cast<size_t>(a->model) >= models_.size()) return identity;
    return models_[static_cast<size_t>(a->model)];
}

// Gives the name's bytes as they are in the file; Each decodes them. The length is read as
// unsigned, or a name of 200 bytes would seem to have a negative length.
std::string Scene::Name_Of(const Attr &a) const {
    return names_.substr(static_cast<size_t>(a.name_at) + 1,
                         static_cast<unsigned char>(names_[static_cast<size_t>(a.name_at)]));
}

// A single layer comes from the attribute, and a negative one means an empty list. Otherwise the
// bits are read back in rising order.
std::vector<int> Scene::Layers_Of(const Attr &a) const {
    if (!a.several) return a.layer >= 0 ? std::vector<int>{a.layer} : std::vector<int>{};
    // The bit field begins after the length byte and the name. It exists only when several is set,
    // which is why the single case has returned before this.
    const auto *bits = reinterpret_cast<const uint8_t *>(
        names_.data() + a.name_at + 1 + static_cast<unsigned char>(names_[static_cast<size_t>(a.name_at)]));
    std::vector<int> out;
    for (int n = 0; n < 256; ++n) {
        if (geofmt::Layer_Set(bits, n)) out.push_back(n);
    }
    return out;
}

void Scene::Each(const std::function<void(const Element &)> &visit, uint16_t only) const {
    Element e;
    for (const Drawn_Section &d : Drawn_Sections()) {
        const uint16_t code = d.code;
        if (only != 0 && code != only) continue;
        records_(code, [&](uint64_t k, const Record &r) {
            e = Element();
            e.code = code;
            e.klass = d.cls;
            e.cls = d.name;
            e.record = k;
            const int64_t index = r.Int("attr_index");
            const Attr *a = Attr_Of(index);
            if (a != nullptr) {
                e.attr = index;
                e.name = Decode(Name_Of(*a), options_.encoding);
                e.layers = Layers_Of(*a);
                e.layer = a->layer;
                e.colour = a->colour;
            }
            if (options_.layer >= 0 &&
                std::find(e.layers.begin(), e.layers.end(), options_.layer) == e.layers.end())
                return;
            if (a != nullptr && a->status == 0) {
                e.state = Element::State::kDead;
            } else if (a != nullptr && a->status == 2 && !options_.all_visible) {
                e.state = Element::State::kHidden;
            }
            Build(k, r, e);
            visit(e);
        });
    }
}

void Scene::Each_Composite(const std::function<void(const Composite &)> &visit) const {
    Composite c;
    for (const Composite_Section &s : Composite_Sections()) {
        const uint16_t code = s.code;
        records_(code, [&](uint64_t k, const Record &r) {
            c = Composite();
            c.code = code;
            c.what = s.what;
            c.record = k;
            if (const Attr *a = Attr_Of(r.Int("attr_index"))) {
                c.name = Decode(Name_Of(*a), options_.encoding);
                c.dead = a->status == 0;
            }
            if (const geofmt::Field *f = r.Find("members")) {
                if (r.Find("member_code") != nullptr) {
                    const auto member_code = static_cast<uint16_t>(r.Int("member_code"));
                    for (int32_t i : f->indices) c.members.push_back({member_code, i});
                } else {
                    for (const geofmt::Ref &ref : f->refs)
                        c.members.push_back({ref.code, static_cast<int64_t>(ref.index)});
                }
            }
            visit(c);
        });
    }
}

// ---- Geometry ------------------------------------------------------------------

namespace {

P2 Unit(P2 a, P2 otherwise) {
    const double l = Length(a);
    return l > 0 && std::isfinite(l) ? P2{a.x / l, a.y / l} : otherwise;
}
P2 Normal(P2 u) { return {-u.y, u.x}; }

V3 Unit3(V3 a, V3 otherwise) {
    const double l = geofmt::Norm(a);
    return l > 0 && std::isfinite(l) ? (1.0 / l) * a : otherwise;
}

// Looks at every field whatever the kind of shape, so the fields a kind does not use must hold
// finite values as well. Build calls it last for all shapes of an element.
bool Finite_Shape(const Shape &s) {
    for (const V3 &p : s.pts) {
        if (!geofmt::Finite(p)) return false;
    }
    for (const V3 &p : s.poles) {
        if (!geofmt::Finite(p)) return false;
    }
    if (!geofmt::Finite(s.u) || !geofmt::Finite(s.v) || !std::isfinite(s.start) || !std::isfinite(s.sweep))
        return false;
    const Text &t = s.text;
    return geofmt::Finite(t.at) && geofmt::Finite(t.x) && geofmt::Finite(t.y) && std::isfinite(t.height) &&
           std::isfinite(t.width);
}

// A direction turned so that a text along it reads from the bottom or from
// the right: its angle in [-90, 90) degrees, seen from +Z with Y up.
P2 Readable(P2 d) {
    double a = std::atan2(d.y, d.x) * 180.0 / kPi;
    if (!std::isfinite(a)) return {1, 0};
    // In the view's sense (Y down) the angle is -a; keep it within [-90, 90).
    double v = -a;
    // Half a turn flips a text that would be upside down. A direction at 135 degrees has v = -135,
    // becomes 45 and is returned as -45 degrees. Straight up and straight down both end at v = -90
    // and so read upwards.
    if (v >= 90) v -= 180;
    if (v < -90) v += 180;
    const double r = -v * kPi / 180.0;
    return {std::cos(r), std::sin(r)};
}

// The arc sweep from start to end: counter-clockwise for a positive radius,
// clockwise for a negative one; a difference of a whole turn is a full circle.
double Sweep(double start, double end, double radius) {
    const double d = end - start;
    // Tested before fmod, which would bring a whole turn down to about 0 and make a full circle
    // vanish. The tolerance, in radians, allows for rounded angles in the record.
    if (std::fabs(std::fabs(d) - kTwoPi) <= 1e-4) return radius < 0 ? -kTwoPi : kTwoPi;
    // The sweep is worked out as a positive turn in the arc's own sense and given its sign at the
    // end. From 0 to a quarter turn with a negative radius, w is -pi/2, then 3 pi/2, and the
    // result is -3 pi/2. Equal angles give 0, which Build leaves out.
    double w = radius < 0 ? start - end : d;
    w = std::fmod(w, kTwoPi);
    if (w < 0) w += kTwoPi;
    return radius < 0 ? -w : w;
}

// The fields a drawing case reads from its record, by the names of its
// kind's layout in records.def. A name the record lacks, or holds as another
// kind of value, is kept (the first one), so that the element is left out
// naming it instead of being drawn from zeros.
class Reads {
public:
    explicit Reads(const Record &r) : r_(r) {}
    double Real(const char *name) {
        const geofmt::Field *f = Need(name, geofmt::Field::Kind::Real);
        return f != nullptr ? f->r : 0.0;
    }
    int64_t Int(const char *name) {
        const geofmt::Field *f = Need(name, geofmt::Field::Kind::Int);
        return f != nullptr ? f->i : 0;
    }
    std::string Text(const char *name) {
        const geofmt::Field *f = Need(name, geofmt::Field::Kind::Text);
        return f != nullptr ? f->text : std::string();
    }
    V3 Real3(const char *x, const char *y, const char *z) { return {Real(x), Real(y), Real(z)}; }
    // A field the record may lack by design (a text's height, of kind 0 only).
    const geofmt::Field *Optional(const char *name) const { return r_.Find(name); }
    // "" when every field asked for was there.
    const std::string &Lacking() const { return lacking_; }

private:
    const geofmt::Field *Need(const char *name, geofmt::Field::Kind kind) {
        const geofmt::Field *f = r_.Find(name);
        if (f != nullptr && f->kind == kind) return f;
        if (lacking_.empty()) {
            lacking_ = Format("its record has no %s field \"%s\"",
                              kind == geofmt::Field::Kind::Real  ? "real"
                              : kind == geofmt::Field::Kind::Int ? "integer"
                                                                 : "text",
                              name);
        }
        return nullptr;
    }
    const Record &r_;
    std::string lacking_;
};

// The drafting rules' sizes, from the record's text height h and arrow.
struct Style {
    double h;          // text height
    double gap;        // between a feature and its extension line
    double overshoot;  // of an extension line past the dimension line
    double arrow;      // arrowhead length
    double half;       // half the angle between an arrowhead's sides
    double clear;      // between a text and the line broken for it
    double mid;        // the middle of a digit above the baseline
    Dim_Style style;
};
constexpr double kInsideArrows = 2.5;  // arrows go inside when this many fit

// A dimension drawn in the plane of its model.
class Drafter {
public:
    // Holds references only, so the matrix, style, metrics and element must live as long as the
    // drafter. Shapes are added to the element in the order drawn.
    Drafter(const M4 &m, const Style &s, const Metrics &metrics, Element &e)
        : m_(m), s_(s), metrics_(metrics), e_(e) {}

    // For places. Dir below is for directions and lengths, which must not take the model's
    // displacement.
    V3 World(P2 p) const { return m_.Apply({p.x, p.y, 0}); }
    V3 Dir(P2 d) const { return m_.Direction({d.x, d.y, 0}); }

    void Line(P2 a, P2 b) {
        Shape l(Shape::Kind::kLine);
        l.pts = {World(a), World(b)};
        e_.shapes.push_back(std::move(l));
    }
    // dir must have length 1 and points where the arrow points. The shape's points are the tip,
    // then the two corners behind it. With arrow 2 and a half angle of 15 degrees, the corners are
    // 2 back and 0.54 to either side.
    void Arrow(P2 tip, P2 dir) {
        const P2 base = tip - s_.arrow * dir, side = (s_.arrow * std::tan(s_.half)) * Normal(dir);
        Shape a(Shape::Kind::kArrow);
        a.pts = {World(tip), World(base + side), World(base - side)};
        e_.shapes.push_back(std::move(a));
    }
    void Arc(P2 c, double r, double a, double sweep) {
        // Angular passes on pieces that the text may cover wholly, whose sweep is then 0 or less;
        // they are dropped here. Written so that a sweep that is not a number is dropped too.
        if (!(sweep > 0)) return;
        Shape arc(Shape::Kind::kConic);
        arc.pts = {World(c)};
        // The axes carry the radius, so a model that scales or skews changes the arc into the
        // right ellipse without more work.
        arc.u = Dir({r, 0});
        arc.v = Dir({0, r});
        arc.start = a;
        arc.sweep = sweep;
        e_.shapes.push_back(std::move(arc));
    }
    double Width(const std::string &label) const { return s_.h * metrics_.Advance(label); }

    // The label along world direction dir of the XY plane (readable), its
    // middle height at plane point at, anchored there by its start, middle
    // or end (as read before the turn).
    void Label(P2 at, P2 dir, Anchor anchor) {
        // The label's text is taken from dim.label, so that must be set before the call. The
        // direction is judged after the model has turned it, since a text readable in the plane
        // may be upside down in the world.
        const V3 wd = Dir(dir);
        const P2 d = {wd.x, wd.y};
        const P2 r = Readable(Length(d) > 0 ? d : P2{1, 0});
        // When Readable has turned the text round, its start and end have changed places. Swapping
        // the anchor keeps the text on the same side of the point: one starting at the point and
        // running left becomes one that ends there.
        if (Dot(r, d) < 0 && anchor != Anchor::kMiddle)
            anchor = anchor == Anchor::kStart ? Anchor::kEnd : Anchor::kStart;
        const V3 x = {r.x, r.y, 0}, y = {-r.y, r.x, 0};
        Shape t(Shape::Kind::kText);
        // The text is placed by its baseline, so it goes down by the height of a digit's middle to
        // centre the digits on the point. With h = 2.5 and mid = 0.35 that is 0.875.
        t.text.at = World(at) - (s_.mid * s_.h) * y;
        t.text.x = x;
        t.text.y = y;
        t.text.height = s_.h;
        t.text.anchor = anchor;
        t.text.chars = e_.dim.label;
        // Stored in text heights, not in drawing units, as the metrics give it; multiplied by the
        // height it is the length.
        t.text.width = Width(e_.dim.label) / s_.h;
        // From the anchor to the middle of the text: half its length forward from a start, half
        // back from an end, nothing for a middle.
        const double off = anchor == Anchor::kStart ? t.text.width * s_.h / 2
                           : anchor == Anchor::kEnd ? -t.text.width * s_.h / 2
                                                    : 0.0;
        e_.dim.text_mid = World(at) + off * x;
        e_.shapes.push_back(std::move(t));
    }

    // The length of a plane distance along plane direction u, in the world.
    double World_Length(P2 u, double along) const { return std::fabs(along) * geofmt::Norm(Dir(u)); }

    const M4 &m_;
    const Style &s_;
    const Metrics &metrics_;
    Element &e_;
};

// Keeps trailing zeros: 12.5 with two decimals is "12.50".
std::string Value(int decimals, double v) { return Format("%.*f", decimals, v); }

// Horizontal, vertical and oblique: extension lines from the measured
// points to the dimension line through the text, arrowheads at its ends
// (inside when 2.5 arrows fit between the extension lines, else outside
// pointing in), the value in a break of the line at the text.
void Linear(Drafter &d, int64_t kind, P2 p1, P2 p2, P2 t) {
    const Style &s = d.s_;
    Dimension &dim = d.e_.dim;
    // u is the direction measured along: X for kind 0, Y for kind 1, else from one point to the
    // other. Two points that coincide have no direction, so X stands in.
    const P2 u = kind == 0 ? P2{1, 0} : kind == 1 ? P2{0, 1} : Unit(p2 - p1, P2{1, 0});
    const P2 n = Normal(u);
    dim.type = kind == 2 ? Dimension::Type::kAligned : Dimension::Type::kLinear;
    // Only the part along u counts. Between (0, 0) and (30, 40) in an unscaled model, kind 0 gives
    // 30, kind 1 gives 40 and kind 2 gives 50.
    dim.value = d.World_Length(u, Dot(p2 - p1, u));
    dim.label = Value(dim.decimals, dim.value);
    for (const P2 p : {p1, p2}) {
        const double off = Dot(t - p, n);
        if (std::fabs(off) <= s.gap) continue;  // the point is on the dimension line
        const P2 e = (off > 0 ? 1.0 : -1.0) * n;
        d.Line(p + s.gap * e, p + (off + (off > 0 ? s.overshoot : -s.overshoot)) * n);
    }
    // Positions on the dimension line are from here on numbers along u, and o + k * u is the point
    // at k. Taking the part along u out of t leaves o on the line through the text.
    const double st = Dot(t, u);
    const P2 o = t - st * u;
    const double s1 = Dot(p1, u), s2 = Dot(p2, u);
    const double lo = std::min(s1, s2), hi = std::max(s1, s2);
    // With arrows of 1.75, the extension lines must be at least 4.375 apart for the arrows to go
    // between them.
    const bool inside = hi - lo >= kInsideArrows * s.arrow;
    double from = lo, to = hi;
    if (inside) {
        d.Arrow(o + lo * u, -1.0 * u);
        d.Arrow(o + hi * u, u);
    } else {
        d.Arrow(o + lo * u, u);
        d.Arrow(o + hi * u, -1.0 * u);
        // An outside arrow has its tip at the extension line and its body beyond, so the line is
        // drawn two arrow lengths further to carry it.
        from -= 2 * s.arrow;
        to += 2 * s.arrow;
    }
    const V3 wu = d.Dir(u);
    const P2 along = s.style == Dim_Style::kAnsi ? P2{1, 0} : P2{wu.x, wu.y};
    // The break: the text's extent along the line, plus the clearance.
    const double w = d.Width(dim.label);
    // How far the text lies along the line: 1 for a text written along it, 0 for a level text on
    // an upright line. The break then needs half the width in the first case and half the height
    // in the second.
    const double cos_along = std::fabs(Dot(Unit(along, P2{1, 0}), Unit({wu.x, wu.y}, P2{1, 0})));
    const double sin_along = std::sqrt(std::max(0.0, 1 - cos_along * cos_along));
    // Text sizes are in world units but positions on the line are in the model's, so the extent is
    // divided by the model's scale along u. A model that flattens u to nothing must not lead to a
    // division by 0.
    const double scale = geofmt::Norm(wu) > 0 ? geofmt::Norm(wu) : 1.0;
    // A label "30.00" at h = 2.5 is 7 wide by the estimated metrics. Along the line, half is 3.5 +
    // 0.75 = 4.25; level across an upright line it is 1.25 + 0.75 = 2.
    const double half = (w / 2 * cos_along + s.h / 2 * sin_along) / scale + s.clear;
    // Stretches the line as far as a text placed outside the extension lines. At the stretched end
    // nothing is left beyond the text, so one of the two pieces below is not drawn.
    from = std::min(from, st - half);
    to = std::max(to, st + half);
    if (st - half > from) d.Line(o + from * u, o + (st - half) * u);
    if (to > st + half) d.Line(o + (st + half) * u, o + to * u);
    // The points a CAD program measures from, in the world.
    dim.p1 = d.World(p1);
    dim.p2 = d.World(p2);
    // Where the dimension line meets the extension line of the second point.
    dim.line = d.World(o + s2 * u);
    dim.angle = std::atan2(wu.y, wu.x) * 180.0 / kPi;
    if (s.style == Dim_Style::kAnsi) {
        // Label supplies the characters, height, width and anchor. Its axes and place are then
        // replaced, as they follow the model, and an ANSI text stays level. This works on the last
        // shape, so nothing may be drawn in between.
        d.Label(t, d.e_.dim.normal.z < 0 ? P2{-1, 0} : P2{1, 0}, Anchor::kMiddle);
        // level in the world: Label reads the direction through the model
        Shape &lab = d.e_.shapes.back();
        lab.text.x = {1, 0, 0};
        lab.text.y = {0, 1, 0};
        lab.text.at = d.World(t) - (s.mid * s.h) * V3{0, 1, 0};
        dim.text_mid = d.World(t);
    } else {
        d.Label(t, u, Anchor::kMiddle);
    }
}

// Between two segments: the arc about the point where their lines meet,
// through the text, in the one of the four angles their lines make that
// holds the text; extension lines along the lines to the arc; arrowheads
// at its ends; the value written level in a break of the arc.
void Angular(Drafter &d, const double g[8], P2 t) {
    const Style &s = d.s_;
    Dimension &dim = d.e_.dim;
    dim.type = Dimension::Type::kAngular;
    const P2 a1 = {g[0], g[1]}, a2 = {g[2], g[3]}, b1 = {g[4], g[5]}, b2 = {g[6], g[7]};
    const P2 da = Unit(a2 - a1, P2{0, 0}), db = Unit(b2 - b1, P2{0, 0});
    const double den = Cross(da, db);
    // Both directions have length 1, so den is the sine of the angle between the lines. Near 0
    // they are parallel and do not meet, and dividing by it would throw the vertex far away. The
    // element still shows a label with a question mark, but has no type and no value.
    if (Length(da) == 0 || Length(db) == 0 || std::fabs(den) < 1e-12) {
        dim.type = Dimension::Type::kNone;
        dim.label = "?\u00B0";
        d.Label(t, {1, 0}, Anchor::kMiddle);
        return;
    }
    // The vertex is a1 + k * da, where k follows from the cross product of both sides with db.
    // With a1 = (0, 0), da = (1, 0), b1 = (5, -3) and db = (0, 1), k is 5 / 1 and the vertex is
    // (5, 0).
    const P2 v = a1 + (Cross(b1 - a1, db) / den) * da;
    const P2 w = t - v;
    const double r = Length(w);
    // A text on the vertex gives the arc no radius and points to none of the four angles.
    if (!(r > 0)) {
        dim.type = Dimension::Type::kNone;
        dim.label = "?\u00B0";
        d.Label(t, {1, 0}, Anchor::kMiddle);
        return;
    }
    const double at = std::atan2(w.y, w.x);
    double start = 0, sweep = 0;
    P2 ray1 = da, ray2 = db;
    for (const double sa : {1.0, -1.0}) {
        for (const double sb : {1.0, -1.0}) {
            const P2 ra = sa * da, rb = sb * db;
            // turn is the signed angle from ra to rb, between -pi and pi, so each pair of rays
            // bounds the smaller angle between them.
            double from = std::atan2(ra.y, ra.x), turn = std::atan2(Cross(ra, rb), Dot(ra, rb));
            P2 first = ra, second = rb;
            // Turned round so that the arc runs counter-clockwise, as Arc needs. From 90 degrees
            // with a turn of -90 becomes from 0 with a turn of 90, and the rays change places.
            if (turn < 0) {
                from += turn;
                turn = -turn;
                std::swap(first, second);
            }
            // A text exactly on one of the lines lies in two of the angles. The test for 0 keeps
            // the first found.
            if (sweep == 0 && On_Sweep(at, from, turn)) {
                start = from;
                sweep = turn;
                ray1 = first;
                ray2 = second;
            }
        }
    }
    // The value: the angle between the rays in the world.
    const V3 w1 = d.Dir(ray1), w2 = d.Dir(ray2);
    // Measured after the model, which may change angles if it scales unevenly. The length of the
    // cross product is not negative, so the result is from 0 to 180 degrees, and atan2 stays
    // accurate near both ends, where an arc cosine would not.
    const double world_angle = std::atan2(geofmt::Norm(geofmt::Cross(w1, w2)), geofmt::Dot(w1, w2));
    dim.value = world_angle * 180.0 / kPi;
    dim.label = Value(dim.decimals, dim.value) + "\u00B0";
    // The arc, broken where the level text covers it.
    const double w2h = d.Width(dim.label) / 2, h2 = s.h / 2;
    // The radius of a circle round the text's middle that holds the level text at any angle of the
    // arc, with the clearance added.
    const double reach = std::hypot(w2h, h2) + s.clear;
    // The turn along the arc after which the straight distance from the text's middle is reach.
    // With r = 10 and reach = 5 it is 2 asin(0.25), about 29 degrees. The limit of 1 keeps asin
    // defined when the text is larger than the whole circle.
    const double skip = 2 * std::asin(std::min(1.0, reach / (2 * r)));
    // The text's angle counted from the start of the arc. Two turns are added first because start
    // may be below -pi or above at, and fmod would keep a minus sign.
    const double offset = std::fmod(at - start + 2 * kTwoPi, kTwoPi);
    // The piece before the text, then the one after it. Either is negative when the text is close
    // to that end, and Arc then draws nothing.
    d.Arc(v, r, start, std::min(sweep, offset - skip));
    d.Arc(v, r, start + offset + skip, sweep - offset - skip);
    const std::pair<P2, std::pair<P2, P2>> rays[2] = {{ray1, {a1, a2}}, {ray2, {b1, b2}}};
    P2 ends[2][2];
    int k = 0;
    for (const auto &ray : rays) {
        const P2 dr = ray.first;
        const double p = Dot(ray.second.first - v, dr), q = Dot(ray.second.second - v, dr);
        const double lo = std::min(p, q), hi = std::max(p, q);
        if (r > hi + s.gap) {
            d.Line(v + (hi + s.gap) * dr, v + (r + s.overshoot) * dr);
        } else if (r < lo - s.gap) {
            d.Line(v + (lo - s.gap) * dr, v + std::max(0.0, r - s.overshoot) * dr);
        }
        // The line's points, ordered along the ray into the angle.
        const P2 first = p <= q ? ray.second.first : ray.second.second;
        const P2 second = p <= q ? ray.second.second : ray.second.first;
        ends[k][0] = first;
        ends[k][1] = second;
        if (std::fabs(q - p) <= 0) ends[k][1] = first + dr;
        ++k;
    }
    const double end = start + sweep;
    const P2 tip1 = v + r * P2{std::cos(start), std::sin(start)},
             tip2 = v + r * P2{std::cos(end), std::sin(end)};
    // The tangents at the two ends, both pointing away from the arc. For an arc from 0 to 90
    // degrees they are (0, -1) and (-1, 0).
    const P2 out1 = {std::sin(start), -std::cos(start)}, out2 = {-std::sin(end), std::cos(end)};
    // The length of the arc is r * sweep. When 2.5 arrows fit on it they lie on the arc and point
    // outwards; otherwise they are turned to stand outside and point in.
    const double kk = r * sweep >= kInsideArrows * s.arrow ? 1.0 : -1.0;
    d.Arrow(tip1, kk * out1);
    d.Arrow(tip2, kk * out2);
    // Seen from +Z the angle turns counter-clockwise from line 1 to line 2;
    // a model that mirrors turns it the other way.
    const bool flipped = geofmt::Dot(geofmt::Cross(d.Dir({1, 0}), d.Dir({0, 1})), V3{0, 0, 1}) < 0;
    const int first = flipped ? 1 : 0;
    dim.p1 = d.World(ends[first][0]);
    dim.p2 = d.World(ends[first][1]);
    dim.p3 = d.World(ends[1 - first][0]);
    dim.p4 = d.World(ends[1 - first][1]);
    // The middle of the whole arc, which need not be where the text is.
    dim.arc = d.World(v + r * P2{std::cos(start + sweep / 2), std::sin(start + sweep / 2)});
    // As for ANSI in Linear, Label fills in the text and its axes and place are then set again in
    // the world.
    d.Label(t, {1, 0}, Anchor::kMiddle);
    // Level in the world whatever the model.
    Shape &lab = d.e_.shapes.back();
    lab.text.x = {1, 0, 0};
    lab.text.y = {0, 1, 0};
    lab.text.at = d.World(t) - (s.mid * s.h) * V3{0, 1, 0};
    dim.text_mid = d.World(t);
}

// A radius dimension on a whole circle shows its diameter: the line across
// the circle through its centre towards the text, an arrowhead at each end,
// a leader on to a text outside. On an arc, its radius: a leader from the
// text to the arc along the line from the centre, the arrowhead on the arc.
// The text is level, beside the leader's end.
void Radial(Drafter &d, const double g[8], P2 t) {
    const Style &s = d.s_;
    Dimension &dim = d.e_.dim;
    const P2 c = {g[0], g[1]};
    // The sign of a radius gives the sense of an arc, which does not matter to its size, so it is
    // dropped.
    const double r = std::fabs(g[2]), sa = g[3], fa = g[4];
    const bool whole = std::fabs(fa - sa) >= kTwoPi - 1e-6;
    // Needed only when the text is exactly on the centre and gives no direction: the line then
    // goes to the middle of the arc, or to the start angle of a circle.
    const double mid = whole ? sa : (sa + fa) / 2;
    const P2 dir = Unit(t - c, P2{std::cos(mid), std::sin(mid)});
    const P2 q = c + r * dir;
    const bool outside = Length(t - c) > r;
    // Measured along the direction drawn. Under a model that scales X and Y differently, the value
    // belongs to this line and not to every radius.
    const double world_r = d.World_Length(dir, r);
    if (whole) {
        dim.type = Dimension::Type::kDiameter;
        dim.value = 2 * world_r;
        dim.label = "\u00D8" + Value(dim.decimals, dim.value);
        const P2 q2 = c - r * dir;
        d.Line(q2, q);
        // Both arrowheads lie inside the circle and point outwards at it. The text's place changes
        // just whether a leader is added from q.
        d.Arrow(q, dir);
        d.Arrow(q2, -1.0 * dir);
        if (outside) d.Line(q, t);
        dim.p1 = d.World(q2);
        dim.p2 = d.World(q);
    } else {
        dim.type = Dimension::Type::kRadius;
        dim.value = world_r;
        dim.label = "R" + Value(dim.decimals, dim.value);
        // From outside, the line stops at the arc and the arrowhead points in to the centre. From
        // inside, the line starts at the centre and passes the text on its way, and the arrowhead
        // points out.
        if (outside) {
            d.Line(t, q);
            d.Arrow(q, -1.0 * dir);
        } else {
            d.Line(c, q);
            d.Arrow(q, dir);
        }
        dim.p1 = d.World(c);
        dim.p2 = d.World(q);
    }
    const V3 wt = d.World(t), wc = d.World(c);
    // Decided in the world, where the text is level. The text runs away from the centre: it starts
    // at the leader's end on the right and ends there on the left. A text straight above the
    // centre counts as right.
    const bool right = wt.x >= wc.x;
    Shape lab(Shape::Kind::kText);
    lab.text.x = {1, 0, 0};
    lab.text.y = {0, 1, 0};
    lab.text.height = s.h;
    lab.text.chars = dim.label;
    lab.text.width = d.Width(dim.label) / s.h;
    lab.text.anchor = right ? Anchor::kStart : Anchor::kEnd;
    // Offsets are in world units and not taken through the model, so clearance and text size are
    // the same in every model.
    lab.text.at = wt + V3{right ? s.clear : -s.clear, -s.mid * s.h, 0};
    dim.text_mid = wt + V3{(right ? 1 : -1) * (s.clear + lab.text.width * s.h / 2), 0, 0};
    d.e_.shapes.push_back(std::move(lab));
}

}  // namespace

void Scene::Build(uint64_t, const Record &r, Element &e) const {
    const Attr *a = e.attr >= 0 ? &attrs_[static_cast<size_t>(e.attr)] : nullptr;
    const M4 &m = Model_Of(a);
    const auto left_out = [&e](const std::string &why) {
        e.shapes.clear();
        if (e.state == Element::State::kDrawn || e.state == Element::State::kHidden) {
            e.state = Element::State::kLeftOut;
            e.why = why;
        }
    };
    const char *not_finite = "coordinates that are not finite";
    // By the class records.def gives the kind: its records hold the fields
    // each class reads by name.
    Reads f(r);
    const auto draw = [&] {
        switch (e.klass) {
            case Class::kPoint: {
                Shape p(Shape::Kind::kPoint);
                p.pts = {m.Apply(f.Real3("x", "y", "z"))};
                e.shapes.push_back(std::move(p));
                break;
            }
            case Class::kSegment: {
                Shape l(Shape::Kind::kLine);
                l.pts = {m.Apply(f.Real3("start_point.x", "start_point.y", "start_point.z")),
                         m.Apply(f.Real3("end_point.x", "end_point.y", "end_point.z"))};
                e.shapes.push_back(std::move(l));
                break;
            }
            case Class::kCircle: {
                // The plane's axes are those DXF derives from the normal (its
                // arbitrary axis rule); under a model that mirrors they are
                // swapped, so that u x v stays on the side of the normal.
                const double radius = std::fabs(f.Real("radius"));
                const V3 n = Unit3(f.Real3("normal.x", "normal.y", "normal.z"), V3{0, 0, 1});
                V3 ax, ay;
                Arbitrary_Axes(n, &ax, &ay);
                Shape c(Shape::Kind::kConic);
                c.pts = {m.Apply(f.Real3("centre.x", "centre.y", "centre.z"))};
                c.u = m.Direction(radius * ax);
                c.v = m.Direction(radius * ay);
                const V3 cx = m.Direction({1, 0, 0}), cy = m.Direction({0, 1, 0}),
                         cz = m.Direction({0, 0, 1});
                if (geofmt::Dot(geofmt::Cross(cx, cy), cz) < 0) std::swap(c.u, c.v);
                c.sweep = kTwoPi;
                if (!(radius > 0)) {
                    left_out("radius 0");
                    return;
                }
                e.shapes.push_back(std::move(c));
                break;
            }
            case Class::kArc: {
                // Columns X axis, Y axis, normal. A file of 1.00 holds three
                // unused doubles in their place: its arcs lie in the XY plane.
                double o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                if (f.Optional("unused[0]") == nullptr) {
                    for (int k = 0; k < 9; ++k) o[k] = f.Real(Format("orientation[%d]", k).c_str());
                }
                const double radius = f.Real("radius"), rr = std::fabs(radius);
                Shape c(Shape::Kind::kConic);
                c.pts = {m.Apply(f.Real3("centre.x", "centre.y", "centre.z"))};
                c.u = m.Direction(rr * V3{o[0], o[3], o[6]});
                c.v = m.Direction(rr * V3{o[1], o[4], o[7]});
                c.start = f.Real("start_angle");
                c.sweep = Sweep(c.start, f.Real("end_angle"), radius);
                if (!std::isfinite(c.start) || !std::isfinite(c.sweep)) {
                    left_out(not_finite);
                    return;
                }
                if (c.sweep == 0 || !(rr > 0)) {
                    left_out(rr > 0 ? "an arc of no extent" : "radius 0");
                    return;
                }
                e.shapes.push_back(std::move(c));
                break;
            }
            case Class::kSpline: {
                const int64_t first = f.Int("first_pole"), n = f.Int("nb_pts");
                if (n < 4) {
                    left_out(Format("%lld poles, fewer than the 4 of a curve", static_cast<long long>(n)));
                    return;
                }
                if (first < 0 || static_cast<uint64_t>(first) + static_cast<uint64_t>(n) > poles_.size()) {
                    left_out("poles beyond the pole section");
                    return;
                }
                // Each segment of the uniform cubic B-spline is a cubic Bezier
                // curve with the control points below.
                Shape sp(Shape::Kind::kSpline);
                for (int64_t k = 0; k < n; ++k)
                    sp.poles.push_back(m.Apply(poles_[static_cast<size_t>(first + k)]));
                const std::vector<V3> &p = sp.poles;
                for (size_t s = 0; s + 3 < p.size(); ++s) {
                    if (s == 0) sp.pts.push_back((1.0 / 6) * (p[s] + 4.0 * p[s + 1] + p[s + 2]));
                    sp.pts.push_back((1.0 / 3) * (2.0 * p[s + 1] + p[s + 2]));
                    sp.pts.push_back((1.0 / 3) * (p[s + 1] + 2.0 * p[s + 2]));
                    sp.pts.push_back((1.0 / 6) * (p[s + 1] + 4.0 * p[s + 2] + p[s + 3]));
                }
                e.shapes.push_back(std::move(sp));
                break;
            }
            case Class::kText: {
                const std::string s = f.Text("text");
                const geofmt::Field *h = f.Optional("height");
                Shape t(Shape::Kind::kText);
                t.text.height = h != nullptr && h->r > 0 ? h->r : 1.0;
                t.text.at = m.Apply(f.Real3("x", "y", "z"));
                t.text.x = m.Direction(Unit3(f.Real3("x_axis.x", "x_axis.y", "x_axis.z"), V3{1, 0, 0}));
                t.text.y = m.Direction(Unit3(f.Real3("y_axis.x", "y_axis.y", "y_axis.z"), V3{0, 1, 0}));
                t.text.chars = Decode(s, options_.encoding);
                t.text.width = options_.metrics->Advance(t.text.chars);
                e.shapes.push_back(std::move(t));
                break;
            }
            case Class::kDimension: {
                double g[8];
                for (int k = 0; k < 8; ++k) g[k] = f.Real(Format("geom[%d]", k).c_str());
                const P2 t = {f.Real("x"), f.Real("y")};
                Style s;
                const double h = f.Real("h"), length = f.Real("arrows_length"),
                             angle = f.Real("arrows_angle");
                s.h = h > 0 && std::isfinite(h) ? h : 2.5;
                s.gap = 0.25 * s.h;
                s.overshoot = 0.5 * s.h;
                s.arrow = length > 0 && std::isfinite(length) ? length : 0.7 * s.h;
                s.half = angle > 0 && angle < kPi ? angle / 2 : kPi / 12;
                s.clear = 0.3 * s.h;
                s.mid = 0.35;
                s.style = options_.style;
                const int64_t kind = f.Int("kind");
                e.is_dimension = kind >= 0 && kind <= 5;
                Dimension &dim = e.dim;
                dim.kind = static_cast<int>(kind);
                dim.decimals =
                    static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(6, f.Int("nb_decimal"))));
                dim.h = s.h;
                dim.arrow = s.arrow;
                dim.gap = s.gap;
                dim.overshoot = s.overshoot;
                dim.clear = s.clear;
                dim.normal =
                    Unit3(geofmt::Cross(m.Direction({1, 0, 0}), m.Direction({0, 1, 0})), V3{0, 0, 1});
                for (double v : g) {
                    if (!std::isfinite(v)) {
                        left_out(not_finite);
                        return;
                    }
                }
                if (!std::isfinite(t.x) || !std::isfinite(t.y)) {
                    left_out(not_finite);
                    return;
                }
                Drafter d(m, s, *options_.metrics, e);
                if (kind >= 0 && kind <= 2) {
                    Linear(d, kind, {g[2], g[3]}, {g[6], g[7]}, t);
                } else if (kind == 3) {
                    Angular(d, g, t);
                } else if (kind == 4) {
                    Radial(d, g, t);
                } else if (kind == 5) {
                    // A leader from the text to the point annotated: the record
                    // holds no text.
                    const P2 p = {g[2], g[3]};
                    dim.type = Dimension::Type::kLeader;
                    d.Line(t, p);
                    d.Arrow(p, Unit(p - t, P2{1, 0}));
                    dim.p1 = d.World(p);
                    dim.p2 = d.World(t);
                } else {
                    left_out(kind == 6
                                 ? "a comment dimension, which holds no text"
                                 : Format("a dimension of unknown kind %lld", static_cast<long long>(kind)));
                    return;
                }
                break;
            }
        }
    };
    draw();
    if (!f.Lacking().empty()) {
        // A drawing case asked for a field its kind's layout lacks: the
        // table and the case disagree, and zeros would be drawn.
        e.shapes.clear();
        if (e.state != Element::State::kDead) {
            e.state = Element::State::kLeftOut;
            e.why = f.Lacking();
        }
        return;
    }
    for (const Shape &s : e.shapes) {
        if (!Finite_Shape(s)) {
            left_out(not_finite);
            return;
        }
    }
}

}  // namespace scene
