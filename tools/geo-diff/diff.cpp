// diff.cpp -- two geometry files compared element by element (diff.h).
#include "diff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "file_names.h"

namespace geodiff {

namespace {

// Section codes as the file writes them. Read_Source looks for the header code to find where the
// last save begins, and the others pick the record lists that attributes, models, poles and
// splines are looked up in.
constexpr uint16_t kHeaderCode = 1;
constexpr uint16_t kAttributesCode = 10;
constexpr uint16_t kModelsCode = 107;
constexpr uint16_t kPolesCode = 132;
constexpr uint16_t kSplinesCode = 130;
constexpr double kPi = 3.14159265358979323846;

// A field's value, as compared.
struct Value {
    // The kind picks which members below are in use, how Comparer::Same compares the value and how
    // Render prints it. kExact is compared by its text alone, and its json is carried for output.
    enum class Kind { kInt, kReal, kText, kRefs, kExact };
    Kind kind = Kind::kInt;
    int64_t i = 0;
    double r = 0.0;
    std::string text;                                // kText: bytes; kExact: the value as written
    std::string json;                                // kExact: the value as JSON
    std::vector<std::pair<uint16_t, int64_t>> refs;  // kRefs: (section code, index)
    // Only changes how Render prints the value: "none" or one bare reference in place of a
    // bracketed list. Comparing takes no notice of it.
    bool single = false;                             // kRefs: one reference or none, not a list
};

struct Item {
    std::string field;
    Value value;
};

// One element, or one setup record, ready to be paired and compared. The index is the record's
// place in its section, which differs from the entry's place in its list as soon as dead elements
// are left out.
struct Entry {
    uint16_t code = 0;  // the section the element's record is in
    int64_t index = 0;  // its record's index there
    std::string name;
    std::vector<Item> items;
};

// The elements of one compared kind on both sides, and how they pair up.
struct Kind_Entries {
    std::string kind;
    std::vector<Entry> a, b;
    // Both hold places in the vectors a and b, not record indices. Pair sets them together, so
    // a_to_b[x] == y exactly when b_to_a[y] == x.
    std::vector<int64_t> a_to_b, b_to_a;  // -1: unpaired
};

// Sets no kind, since a fresh Value is already kInt.
Value Int(int64_t v) {
    Value x;
    x.i = v;
    return x;
}
Value Real(double v) {
    Value x;
    x.kind = Value::Kind::kReal;
    x.r = v;
    return x;
}
Value Text(const std::string &bytes) {
    Value x;
    x.kind = Value::Kind::kText;
    x.text = bytes;
    return x;
}
Value Exact(std::string text, std::string json) {
    Value x;
    x.kind = Value::Kind::kExact;
    x.text = std::move(text);
    x.json = std::move(json);
    return x;
}

// A list of strings (the member names of the drawn comparison).
Value Names(const std::vector<std::string> &names) {
    // Two spellings of one list are built side by side: text with the names as they are, which is
    // what gets compared, and json with the names escaped. An empty list gives "[]" in both.
    std::string text = "[", json = "[";
    for (size_t k = 0; k < names.size(); ++k) {
        if (k != 0) {
            text += ", ";
            json += ",";
        }
        text += "\"" + names[k] + "\"";
        json += geofmt::Json_String(names[k]);
    }
    return Exact(text + "]", json + "]");
}

// The order of the layers counts, since the text is what gets compared: "[1 2]" and "[2 1]"
// differ.
Value Layers(const std::vector<int> &layers) {
    std::string text = "[", json = "[";
    for (size_t k = 0; k < layers.size(); ++k) {
        if (k != 0) {
            text += " ";
            json += ",";
        }
        text += std::to_string(layers[k]);
        json += std::to_string(layers[k]);
    }
    return Exact(text + "]", json + "]");
}

// The name bytes for the text output: printable ASCII as it is, a quote,
// a backslash and every other byte escaped, so that a line stays a line.
std::string Quoted(const std::string &bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        // The cast keeps bytes from 0x80 up positive where char is signed. Without it 0xE9 would
        // reach %02X as a negative int and print as FFFFFFE9 instead of E9.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            // Two hex digits at least, so a newline becomes \x0A and not \xA.
            out += geofmt::Format("\\x%02X", c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

const geofmt::Section *Decoded::Find(uint16_t code) const {
    // The first section with the code wins. Read_Source has already dropped what comes before the
    // last header, so an earlier save in the same file is not found here.
    for (const geofmt::Section &s : sections)
        if (s.code == code) return &s;
    return nullptr;
}

namespace {

Decoded Read_Source(geofmt::Source &source, const std::string &name) {
    // The whole outline is checked before a record is read, and one error stops the read with an
    // exception that names the file and the offset. Problems of a lesser severity are passed over
    // without a message.
    const geofmt::Outline outline = geofmt::Inspect(source, geofmt::Depth::kFormat);
    for (const geofmt::Problem &p : outline.problems)
        if (p.severity == geofmt::Severity::kError)
            throw Trouble(geofmt::Format("%s: damaged: offset %llu: %s", name.c_str(),
                                         static_cast<unsigned long long>(p.offset), p.message.c_str()));
    Decoded d;
    d.name = name;
    // Each header found overwrites the place of the one before, so the last one stays. With
    // section codes 1, 10, 1, 10 first ends as 2, and sections 2 and 3 are kept. With no header it
    // stays 0 and every section is kept.
    size_t first = 0;  // the last save begins with its header section
    for (size_t k = 0; k < outline.sections.size(); ++k)
        if (outline.sections[k].code == kHeaderCode) first = k;
    for (size_t k = first; k < outline.sections.size(); ++k) {
        const geofmt::SectionHead &head = outline.sections[k];
        geofmt::Section s;
        // Assigns just the SectionHead part of the new Section, so its records start out empty.
        static_cast<geofmt::SectionHead &>(s) = head;
        // A section that is not decoded is still kept, with no records. Find then returns it, and
        // Records gives an empty list for it.
        if (head.decoded)
            geofmt::Read_Records(source, head, [&](const geofmt::Record &r) { s.records.push_back(r); });
        d.sections.push_back(std::move(s));
    }
    return d;
}

}  // namespace

// The path is used to open the file, while the name is what messages and output show. They may
// differ.
Decoded Read(const std::string &path, const std::string &name) {
    geofmt::File_Source source(path);
    return Read_Source(source, name);
}

Decoded Read(const uint8_t *data, size_t size, const std::string &name) {
    geofmt::Memory_Source source(data, size);
    return Read_Source(source, name);
}

namespace {

// Gives the caller a list in every case, so loops and bounds checks need no null test. The result
// refers into d and holds only as long as d lives unchanged.
const std::vector<geofmt::Record> &Records(const Decoded &d, uint16_t code) {
    // Static, because a reference to a local empty vector would dangle once the function returned.
    static const std::vector<geofmt::Record> kNone;
    const geofmt::Section *s = d.Find(code);
    return s == nullptr ? kNone : s->records;
}

// The attribute record of an element, or null when its index names none.
const geofmt::Record *Attributes_Of(const Decoded &d, const geofmt::Record &r) {
    const geofmt::Field *f = r.Find("attr_index");
    const std::vector<geofmt::Record> &attrs = Records(d, kAttributesCode);
    // The sign is tested before the cast, because -1 cast to unsigned would become a huge number.
    // The check also covers a record type with no attr_index field.
    if (f == nullptr || f->i < 0 || static_cast<uint64_t>(f->i) >= attrs.size()) return nullptr;
    return &attrs[static_cast<size_t>(f->i)];
}

// An empty string stands both for an element without a name and for one without an attribute
// record. Callers treat the two alike.
std::string Name_Of(const Decoded &d, const geofmt::Record &r) {
    const geofmt::Record *a = Attributes_Of(d, r);
    const geofmt::Field *f = a == nullptr ? nullptr : a->Find("name");
    return f == nullptr ? std::string() : f->text;
}

// The element kinds: the types whose records begin with attr_index.
std::vector<const geofmt::TypeInfo *> Element_Types() {
    // The pointers go straight into the library's type table and nothing is copied. The table's
    // order becomes the order in which a stored comparison reports its kinds.
    std::vector<const geofmt::TypeInfo *> out;
    for (const geofmt::TypeInfo &t : geofmt::Types())
        if (t.has_attributes) out.push_back(&t);
    return out;
}

// What the save computes from the rest: the attribute index, the extents,
// the length of a member list (the list itself is compared).
bool Derived(const char *field) {
    // The 8 is the length of "extents.", so every field that begins with it is skipped, whatever
    // follows the dot.
    return std::strcmp(field, "attr_index") == 0 || std::strncmp(field, "extents.", 8) == 0 ||
           std::strcmp(field, "nb") == 0;
}

// Turns a library field into a comparable item and appends it. The record r is needed for index
// lists alone, whose section code stands in another field of the same record.
void Add_Field(const geofmt::Field &f, const geofmt::Record &r, std::vector<Item> *items) {
    switch (f.kind) {
        case geofmt::Field::Kind::Int:
            items->push_back({f.name, Int(f.i)});
            break;
        case geofmt::Field::Kind::Real:
            items->push_back({f.name, Real(f.r)});
            break;
        case geofmt::Field::Kind::Text:
            items->push_back({f.name, Text(f.text)});
            break;
        case geofmt::Field::Kind::Layers:
            items->push_back({f.name, Layers(f.layers)});
            break;
        case geofmt::Field::Kind::Refs: {
            // Becomes the same kind of value as an index list, so both are compared through the
            // pairing of the elements they point to and not by raw index.
            Value v;
            v.kind = Value::Kind::kRefs;
            for (const geofmt::Ref &ref : f.refs) v.refs.emplace_back(ref.code, ref.index);
            items->push_back({f.name, v});
            break;
        }
        case geofmt::Field::Kind::Indices: {  // a family's members, of its member code
            Value v;
            v.kind = Value::Kind::kRefs;
            // The list holds bare indices. Joining each with the record's member_code gives the
            // (code, index) form that Partner and Ref_Text work on.
            const auto member_code = static_cast<uint16_t>(r.Int("member_code"));
            for (int32_t k : f.indices) v.refs.emplace_back(member_code, k);
            items->push_back({f.name, v});
            break;
        }
    }
}

// An element's fields as stored: its record's, with a spline's poles in
// place of its first pole's index, then its attribute block's.
Entry Stored_Entry(const Decoded &d, uint16_t code, int64_t index, const geofmt::Record &r) {
    // Dead elements get an entry too. Partner relies on this: it uses a record index directly as a
    // place in the entry list, so skipping a record here would shift every later reference.
    Entry e;
    e.code = code;
    e.index = index;
    for (const geofmt::Field &f : r.fields) {
        if (Derived(f.name)) continue;
        // A pole index moves whenever an earlier spline gains or loses poles, though this curve
        // stays as it was. So the poles themselves are listed: first_pole 10 with nb_pts 4 gives
        // pole[0].x to pole[3].z, 12 items read from pole records 10 to 13.
        if (code == kSplinesCode && std::strcmp(f.name, "first_pole") == 0) {
            const std::vector<geofmt::Record> &poles = Records(d, kPolesCode);
            const int64_t first = f.i, n = r.Int("nb_pts");
            for (int64_t k = 0; k < n; ++k) {
                const int64_t p = first + k;
                if (p < 0 || static_cast<uint64_t>(p) >= poles.size()) {
                    // A pole that cannot be read gets one text item with no axis in its name.
                    // Against a side that has the pole, it shows as one field missing there and
                    // three missing here. If both sides lack it, the texts match and nothing is
                    // reported.
                    e.items.push_back(
                        {geofmt::Format("pole[%lld]", static_cast<long long>(k)), Text("beyond the poles")});
                    continue;
                }
                for (const char *axis : {"x", "y", "z"})
                    e.items.push_back({geofmt::Format("pole[%lld].%s", static_cast<long long>(k), axis),
                                       Real(poles[static_cast<size_t>(p)].Real(axis))});
            }
            continue;
        }
        Add_Field(f, r, &e.items);
    }
    if (const geofmt::Record *a = Attributes_Of(d, r)) {
        for (const geofmt::Field &f : a->fields) {
            if (std::strcmp(f.name, "name") == 0) {
                // The name goes on the entry and not among the items, because Pair matches entries
                // by it. Items compares it separately.
                e.name = f.text;
            } else if (std::strcmp(f.name, "model") == 0) {
                Value v;
                v.kind = Value::Kind::kRefs;
                v.single = true;
                // -1 means no model. The list then stays empty, which equals another empty one and
                // differs from any reference, and Render prints it as "none".
                if (f.i != -1) v.refs.emplace_back(kModelsCode, f.i);
                e.items.push_back({f.name, v});
            } else {
                Add_Field(f, *a, &e.items);
            }
        }
    }
    return e;
}

// --- The drawn comparison: world coordinates ---------------------------

using V3 = std::array<double, 3>;
using M4 = std::array<double, 16>;  // row by row

V3 Add(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Mul(V3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Cross(V3 a, V3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A vector of length zero comes back as it is, which avoids a division by zero. Callers may
// therefore get a zero vector where they asked for a unit one.
V3 Unit(V3 a) {
    const double n = std::sqrt(Dot(a, a));
    return n > 0 ? Mul(a, 1 / n) : a;
}

M4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// Entry (i, j) is at 4 * i + j. Points are columns, so the product applies b first and then a,
// which is why World_Models puts the parent on the left.
M4 Product(const M4 &a, const M4 &b) {
    M4 m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) m[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return m;
}
// Adds the translation, which sits in entries 3, 7 and 11. The bottom row is not read, so the
// matrix is taken as affine.
V3 Point(const M4 &m, V3 p) {
    V3 out;
    for (int i = 0; i < 3; ++i)
        out[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
    return out;
}
// Leaves out the translation, as axes and radii have a direction and a length but no place. The
// length is scaled by the matrix and not restored.
V3 Direction(const M4 &m, V3 d) {
    V3 out;
    for (int i = 0; i < 3; ++i) out[i] = m[4 * i] * d[0] + m[4 * i + 1] * d[1] + m[4 * i + 2] * d[2];
    return out;
}

// Reads stem.x, stem.y and stem.z, so the stem is passed without its dot.
V3 Vec(const geofmt::Record &r, const std::string &stem) {
    return {r.Real((stem + ".x").c_str()), r.Real((stem + ".y").c_str()), r.Real((stem + ".z").c_str())};
}

void Add_Vec(std::vector<Item> *items, const std::string &field, V3 v) {
    items->push_back({field + ".x", Real(v[0])});
    items->push_back({field + ".y", Real(v[1])});
    items->push_back({field + ".z", Real(v[2])});
}

// Each model's matrix to the world: its parent's (a model before it) times
// its own.
std::vector<M4> World_Models(const Decoded &d) {
    // The output grows in step with the model records, so out[k] is the matrix of model k and a
    // parent is already finished when a child asks for it.
    std::vector<M4> out;
    for (const geofmt::Record &r : Records(d, kModelsCode)) {
        M4 local;
        for (int k = 0; k < 16; ++k)
            local[static_cast<size_t>(k)] = r.Real(geofmt::Format("mat_local[%d]", k).c_str());
        const geofmt::Record *a = Attributes_Of(d, r);
        const int64_t parent = a == nullptr ? -1 : a->Int("model");
        // The test against out.size() lets in only models already done. For model 2, parents 0 and
        // 1 pass, while -1, 2 or anything higher leaves the model with its own matrix alone. This
        // also keeps a loop of parents from doing harm.
        out.push_back(parent >= 0 && static_cast<uint64_t>(parent) < out.size()
                          ? Product(out[static_cast<size_t>(parent)], local)
                          : local);
    }
    return out;
}

// One side of a drawn comparison, with model matrices and poles worked out once for all its
// elements. It keeps a reference to the Decoded, which must outlive it.
struct World {
    const Decoded &d;
    std::vector<M4> models;
    std::vector<V3> poles;

    explicit World(const Decoded &decoded) : d(decoded), models(World_Models(decoded)) {
        for (const geofmt::Record &p : Records(d, kPolesCode))
            poles.push_back({p.Real("x"), p.Real("y"), p.Real("z")});
    }

    std::string Name(uint16_t code, int64_t index) const {
        const std::vector<geofmt::Record> &rs = Records(d, code);
        // "?" marks a reference that points at no record and keeps it apart from a member that
        // exists but has no name, which gives an empty string.
        if (index < 0 || static_cast<uint64_t>(index) >= rs.size()) return "?";
        return Name_Of(d, rs[static_cast<size_t>(index)]);
    }

    std::vector<std::string> Member_Names(const geofmt::Record &r) const {
        // The drawn comparison looks at members by name and not by index, because indices need not
        // agree between two files that draw the same thing. The names come in stored order, and
        // the caller decides whether that order counts.
        std::vector<std::string> out;
        const geofmt::Field *f = r.Find("members");
        if (f == nullptr) return out;
        if (f->kind == geofmt::Field::Kind::Indices) {
            const auto code = static_cast<uint16_t>(r.Int("member_code"));
            for (int32_t k : f->indices) out.push_back(Name(code, k));
        } else {
            for (const geofmt::Ref &ref : f->refs) out.push_back(Name(ref.code, ref.index));
        }
        return out;
    }

    // The element's fields as drawn; false for a dead element, left out.
    bool Entry_Of(const geofmt::TypeInfo &t, int64_t index, const geofmt::Record &r, Entry *e) const;
};

// A conic (a circle, an arc) in the world: its centre, semi-axes, the
// normal of the sense it runs in, and, unless whole, its ends; turned to
// face a fixed half-space, since a drawing carries no sense.
void Conic(const M4 &m, const geofmt::Record &r, bool circle, std::vector<Item> *items) {
    // The curve is handled as centre + u cos t + v sin t, where u and v are the two radii after
    // the model's matrix. This form survives uneven scaling, which turns a circle into an ellipse,
    // and so one path serves both circles and arcs.
    std::array<V3, 3> o;  // columns: X axis, Y axis, normal
    double a1 = 0, sweep = 2 * kPi;
    // The sign of the radius carries the sense of an arc and is used for the sweep below. The size
    // alone sets the lengths.
    const double rr = std::fabs(r.Real("radius"));
    if (circle) {
        const V3 n = Unit(Vec(r, "normal"));
        // Crossing the normal with an axis nearly parallel to it would give a vector close to
        // zero, so the second axis steps in when the normal is near X. For the normal (0, 0, 1), x
        // becomes (0, 1, 0) and Cross(n, x) gives (-1, 0, 0). Which x comes out does not matter,
        // as a circle reports no ends.
        V3 x = std::fabs(n[0]) < 0.9 ? Cross(n, {1, 0, 0}) : Cross(n, {0, 1, 0});
        x = Unit(x);
        o = {x, Cross(n, x), n};
    } else {
        if (r.Find("orientation[0]") != nullptr) {
            // The matrix is stored row by row and the axes are its columns, so the X axis is read
            // from entries 0, 3 and 6.
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 3; ++row)
                    o[static_cast<size_t>(c)][static_cast<size_t>(row)] =
                        r.Real(geofmt::Format("orientation[%d]", 3 * row + c).c_str());
        } else {  // a 1.00 arc: the XY plane
            o = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
        }
        a1 = r.Real("start_angle");
        const double a2 = r.Real("end_angle"), dd = a2 - a1, radius = r.Real("radius");
        // A full turn has to be caught before fmod, which would reduce 2 pi to 0 and leave an arc
        // of no length. The sweep is set to exactly 2 pi, so the narrower test for a whole curve
        // further down accepts it.
        if (std::fabs(std::fabs(dd) - 2 * kPi) <= 1e-4) {
            sweep = radius >= 0 ? 2 * kPi : -2 * kPi;
        } else {
            // Brings the sweep into one turn in the sense the radius gives. From 3 pi/2 to pi/2
            // with a positive radius, dd is -pi, and adding 2 pi gives a sweep of pi. With a
            // negative radius, a1 - a2 is pi and the sweep is -pi.
            double w = std::fmod(radius < 0 ? a1 - a2 : dd, 2 * kPi);
            if (w < 0) w += 2 * kPi;
            sweep = radius < 0 ? -w : w;
        }
    }
    const V3 u = Direction(m, Mul(o[0], rr)), v = Direction(m, Mul(o[1], rr));
    const V3 c = Point(m, Vec(r, "centre"));
    const bool whole = std::fabs(std::fabs(sweep) - 2 * kPi) < 1e-9;
    // The semi-axes: the singular values of [u v], from its Gram matrix.
    const double guu = Dot(u, u), gvv = Dot(v, v), guv = Dot(u, v);
    // The eigenvalues of the Gram matrix are mid + rad and mid - rad, and their roots are the
    // semi-axes. For u = (3, 0, 0) and v = (0, 2, 0), guu is 9 and gvv is 4, so mid is 6.5, rad is
    // 2.5 and the axes are 2 and 3.
    const double mid = (guu + gvv) / 2, rad = std::sqrt((guu - gvv) * (guu - gvv) / 4 + guv * guv);
    // Rounding can push mid - rad a little below zero when the curve is seen flat, and the clamp
    // keeps sqrt from returning NaN.
    const double small = std::sqrt(std::max(mid - rad, 0.0)), large = std::sqrt(std::max(mid + rad, 0.0));
    // A negative sweep runs against the turn from u to v, so its normal points the other way.
    V3 normal = Mul(Unit(Cross(u, v)), sweep > 0 ? 1 : -1);
    std::array<V3, 2> ends;
    for (int k = 0; k < 2; ++k) {
        // The start is at a1 and the end at a1 plus the sweep, not at the stored end angle, so
        // both ends agree with the normalised sweep.
        const double t = a1 + (k == 0 ? 0 : sweep);
        ends[static_cast<size_t>(k)] = Add(c, Add(Mul(u, std::cos(t)), Mul(v, std::sin(t))));
    }
    // The sign is decided by z, then y if z is zero, then x. A normal of (0, 0, -1) turns into (0,
    // 0, 1). The ends are swapped with it, since a reversed arc starts where it used to end, and
    // one arc stored in either sense therefore gives the same items.
    if (std::make_tuple(normal[2], normal[1], normal[0]) < std::make_tuple(0.0, 0.0, 0.0)) {
        normal = Mul(normal, -1);
        std::swap(ends[0], ends[1]);
    }
    Add_Vec(items, "centre", c);
    // The shorter axis is always first, so the order does not depend on which of u and v was
    // longer.
    items->push_back({"axes[0]", Real(small)});
    items->push_back({"axes[1]", Real(large)});
    Add_Vec(items, "normal", normal);
    // A whole curve has no ends to speak of. Two full arcs that start at different angles compare
    // equal.
    if (!whole) {
        Add_Vec(items, "start", ends[0]);
        Add_Vec(items, "end", ends[1]);
    }
}

bool World::Entry_Of(const geofmt::TypeInfo &t, int64_t index, const geofmt::Record &r, Entry *e) const {
    const geofmt::Record *a = Attributes_Of(d, r);
    // An element whose attribute record cannot be found is left out just like one with status 0.
    if (a == nullptr || a->Int("status") == 0) return false;
    e->code = t.code;
    e->index = index;
    e->name = a->Find("name") ? a->Find("name")->text : std::string();
    const int64_t model = a->Int("model");
    // Without a valid model the stored coordinates are taken as world coordinates already.
    const M4 m = model >= 0 && static_cast<uint64_t>(model) < models.size()
                     ? models[static_cast<size_t>(model)]
                     : Identity();
    std::vector<Item> &items = e->items;
    const std::string drawn = t.drawn;
    if (drawn == "point") {
        Add_Vec(&items, "position", Point(m, {r.Real("x"), r.Real("y"), r.Real("z")}));
    } else if (drawn == "segment") {
        Add_Vec(&items, "start", Point(m, Vec(r, "start_point")));
        Add_Vec(&items, "end", Point(m, Vec(r, "end_point")));
    } else if (drawn == "circle" || drawn == "arc") {
        Conic(m, r, drawn == "circle", &items);
    } else if (drawn == "spline") {
        std::vector<V3> ps;
        const int64_t first = r.Int("first_pole"), n = r.Int("nb_pts");
        // Indices outside the pole list are skipped, so ps may be shorter than nb_pts and the
        // later poles move up.
        for (int64_t k = first; k < first + n; ++k)
            if (k >= 0 && static_cast<uint64_t>(k) < poles.size())
                ps.push_back(Point(m, poles[static_cast<size_t>(k)]));
        size_t sample = 0;
        // Each run of four neighbouring poles gives one piece of the curve, sampled at four
        // places: 5 poles make 2 pieces and 8 samples, curve[0] to curve[7]. Fewer than 4 poles
        // give none. Writing s + 3 < size avoids the unsigned wrap that size - 3 would bring for a
        // short list.
        for (size_t s = 0; s + 3 < ps.size(); ++s) {
            for (double tt : {0.0, 0.25, 0.5, 0.75}) {
                // The uniform cubic B-spline weights. At tt = 0 they are 1/6, 4/6, 1/6 and 0. They
                // add up to 1 for any tt, so moving the poles by the matrix first gives the same
                // points as moving the curve afterwards.
                const double b[4] = {(1 - tt) * (1 - tt) * (1 - tt) / 6,
                                     (4 - 6 * tt * tt + 3 * tt * tt * tt) / 6,
                                     (1 + 3 * tt + 3 * tt * tt - 3 * tt * tt * tt) / 6, tt * tt * tt / 6};
                V3 p{0, 0, 0};
                for (size_t j = 0; j < 4; ++j) p = Add(p, Mul(ps[s + j], b[j]));
                Add_Vec(&items, geofmt::Format("curve[%zu]", sample++), p);
            }
        }
    } else if (drawn == "text") {
        V3 x = Unit(Direction(m, Vec(r, "x_axis")));
        V3 y = Direction(m, Vec(r, "y_axis"));
        // Removes from y its part along x, then scales it to length 1. With x = (1, 0, 0) and y =
        // (1, 2, 0) this leaves (0, 1, 0). Shear and scale in the matrix thus do not show up in
        // the two axes.
        y = Unit(Sub(y, Mul(x, Dot(y, x))));
        Add_Vec(&items, "position", Point(m, {r.Real("x"), r.Real("y"), r.Real("z")}));
        Add_Vec(&items, "x_axis", x);
        Add_Vec(&items, "y_axis", y);
        // A record type without a height field counts as height 1.
        items.push_back({"height", Real(r.Find("height") != nullptr ? r.Real("height") : 1.0)});
        const geofmt::Field *text = r.Find("text");
        items.push_back({"text", Text(text != nullptr ? text->text : std::string())});
    } else if (drawn == "dimension") {
        double g[8];
        for (int k = 0; k < 8; ++k) g[k] = r.Real(geofmt::Format("geom[%d]", k).c_str());
        const int64_t kind = r.Int("kind");
        // Only the slots listed for the kind are compared, so whatever is left in the other slots
        // of geom causes no difference.
        std::vector<int> used;
        if (kind >= 0 && kind <= 2) used = {2, 3, 6, 7};
        if (kind == 3) used = {0, 1, 2, 3, 4, 5, 6, 7};
        if (kind == 4) used = {0, 1, 2};
        if (kind == 5) used = {2, 3};
        if (kind == 3) {  // two lines, each carried as a ray: undirected
            using P = std::array<double, 2>;
            using L = std::array<P, 2>;
            std::array<L, 2> lines = {L{P{g[0], g[1]}, P{g[2], g[3]}}, L{P{g[4], g[5]}, P{g[6], g[7]}}};
            // Sorting the two points of each line and then the two lines gives one fixed order for
            // the same pair. Input 5,5 1,1 and 0,0 2,2 becomes 0,0 2,2 and 1,1 5,5, whichever way
            // round it was stored.
            for (L &l : lines) std::sort(l.begin(), l.end());
            std::sort(lines.begin(), lines.end());
            int k = 0;
            for (const L &l : lines)
                for (const P &p : l)
                    for (double c : p) g[k++] = c;
        }
        for (int k : used) items.push_back({geofmt::Format("geom[%d]", k), Real(g[k])});
        const double h = r.Real("h"), arrows = r.Real("arrows_length");
        items.push_back({"h", Real(h)});
        // an arrow length of 0 draws the default, 0.7 times the text's height
        items.push_back({"arrows_length", Real(arrows > 0 ? arrows : 0.7 * h)});
        items.push_back({"nb_decimal", Int(r.Int("nb_decimal"))});
        std::vector<std::string> names = Member_Names(r);
        // Sorted so that the order in which the members are stored makes no difference.
        std::sort(names.begin(), names.end());
        items.push_back({"members", Names(names)});
    } else if (drawn.empty()) {
        std::vector<std::string> names = Member_Names(r);
        if (t.code == 120) {  // a contour: where it starts and which way it runs are not carried
            // Tries every starting place in both directions and keeps the smallest list in
            // dictionary order. C A B and its reverse B A C both end as A B C, so equal contours
            // give equal lists. With no members the inner loop does not run, and begin() + 1 is
            // not formed on an empty list.
            std::vector<std::string> best = names;
            for (int turn = 0; turn < 2; ++turn) {
                std::vector<std::string> s = names;
                if (turn == 1) std::reverse(s.begin(), s.end());
                for (size_t k = 0; k < s.size(); ++k) {
                    std::rotate(s.begin(), s.begin() + 1, s.end());
                    best = std::min(best, s);
                }
            }
            names = best;
        } else {
            std::sort(names.begin(), names.end());
        }
        items.push_back({"members", Names(names)});
    } else {
        // A drawn class this comparison has no case for: compared as
        // nothing, every change of it would pass unseen.
        throw Trouble(
            geofmt::Format("%s (section %u) is drawn as \"%s\", a class --world has no comparison for",
                           t.name, static_cast<unsigned>(t.code), t.drawn));
    }
    // a drawing's group carries no layer or colour: composites only by name
    if (t.drawn[0] != '\0') {
        // Colours that differ by a multiple of 16 count as one, so 1 and 17 compare equal.
        items.push_back({"colour", Int(a->Int("colour") % 16)});
        const geofmt::Field *layers = a->Find("layers");
        items.push_back({"layers", Layers(layers != nullptr ? layers->layers : std::vector<int>())});
        // Status 0 has been turned away above, so what can differ here is one non-zero status from
        // another.
        items.push_back({"status", Int(a->Int("status"))});
    }
    return true;
}

// --- Pairing and comparing ---------------------------------------------

void Pair(Kind_Entries &k) {
    // Works in two passes: first by names found once on each side, then whatever is left by order.
    // Every entry ends with one partner at most, and where the lists differ in length the surplus
    // stays -1.
    k.a_to_b.assign(k.a.size(), -1);
    k.b_to_a.assign(k.b.size(), -1);
    std::map<std::string, std::pair<int, int64_t>> in_a, in_b;  // name -> (how many, the first's place)
    for (size_t j = 0; j < k.a.size(); ++j)
        if (!k.a[j].name.empty()) {
            auto &slot = in_a[k.a[j].name];
            // The count goes up for each entry, but the place is kept for the first alone. That is
            // enough, since just names with a count of 1 are used.
            if (slot.first++ == 0) slot.second = static_cast<int64_t>(j);
        }
    for (size_t j = 0; j < k.b.size(); ++j)
        if (!k.b[j].name.empty()) {
            auto &slot = in_b[k.b[j].name];
            if (slot.first++ == 0) slot.second = static_cast<int64_t>(j);
        }
    for (const auto &[name, slot] : in_a) {
        const auto other = in_b.find(name);
        // A name used twice on either side cannot say which element is meant, so all its entries
        // go on to the pass by order.
        if (slot.first != 1 || other == in_b.end() || other->second.first != 1) continue;
        k.a_to_b[static_cast<size_t>(slot.second)] = other->second.second;
        k.b_to_a[static_cast<size_t>(other->second.second)] = slot.second;
    }
    // The remaining entries are matched first to first, with jb moving only forward. For A = P,
    // unnamed, Q and B = unnamed, P, R, the name pairs the two P, then the unnamed ones meet, and
    // Q meets R. A renamed element thus shows as a change of name and not as one lost and one
    // added.
    size_t jb = 0;
    for (size_t ja = 0; ja < k.a.size(); ++ja) {
        if (k.a_to_b[ja] >= 0) continue;
        while (jb < k.b.size() && k.b_to_a[jb] >= 0) ++jb;
        if (jb == k.b.size()) break;
        k.a_to_b[ja] = static_cast<int64_t>(jb);
        k.b_to_a[jb] = static_cast<int64_t>(ja);
    }
}

// Does one comparison of side a against side b. Entries are gathered, all kinds are paired, and
// then each pair is compared, adding to out_ in output order. It keeps references to both inputs
// and the options, which must outlive it, and Run is meant to be called once because it moves the
// result out.
class Comparer {
public:
    Comparer(const Decoded &a, const Decoded &b, const Options &o) : a_(a), b_(b), o_(o) {}

    std::vector<Difference> Run();

private:
    void Header();
    void Kind(Kind_Entries &k);
    void Items(const Kind_Entries &k, const Entry &ea, const Entry &eb);
    // Not symmetric: va must come from side a and vb from side b, because references in va are
    // translated through the pairing before they are compared.
    bool Same(const Value &va, const Value &vb) const;
    // The B index that A's element (code, index) is paired with, or -1.
    int64_t Partner(uint16_t code, int64_t index) const;
    std::string Ref_Text(const Decoded &d, uint16_t code, int64_t index) const;
    std::string Ref_Json(const Decoded &d, uint16_t code, int64_t index) const;
    void Render(const Value &v, const Decoded &d, const Value *other, Side *side) const;
    Side Element_Side(const Entry &e) const;

    const Decoded &a_, &b_;
    const Options &o_;
    std::vector<Kind_Entries> kinds_;
    // Section code to place in kinds_. A place is kept and not a pointer because kinds_ still
    // grows while this is filled. Circles and arcs share one place in a drawn comparison.
    std::map<uint16_t, size_t> kind_of_code_;
    std::vector<Difference> out_;
};

std::vector<Difference> Comparer::Run() {
    // Runs while kind_of_code_ is still empty, so references inside setup records are compared by
    // plain index.
    if (o_.header) Header();
    if (o_.world) {
        const World wa(a_), wb(b_);
        // Drawn elements come first and composites after them, and the differences are reported in
        // that order.
        std::vector<uint16_t> codes = geofmt::Drawn_Codes();
        for (uint16_t c : geofmt::Composite_Codes()) codes.push_back(c);
        for (uint16_t code : codes) {
            const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
            // a circle and an arc are both conics in a drawing
            const std::string kind = std::strcmp(t->drawn, "circle") == 0 || std::strcmp(t->drawn, "arc") == 0
                                         ? "conics"
                                         : t->name;
            // A slot equal to kinds_.size() means no such kind yet. The arcs and circles find each
            // other here and land in one list, so a circle in one file can pair with a full arc in
            // the other.
            size_t slot = kinds_.size();
            for (size_t j = 0; j < kinds_.size(); ++j)
                if (kinds_[j].kind == kind) slot = j;
            if (slot == kinds_.size()) kinds_.push_back(Kind_Entries{kind, {}, {}, {}, {}});
            kind_of_code_[code] = slot;
            for (int side = 0; side < 2; ++side) {
                const World &w = side == 0 ? wa : wb;
                std::vector<Entry> &list = side == 0 ? kinds_[slot].a : kinds_[slot].b;
                const std::vector<geofmt::Record> &rs = Records(w.d, code);
                for (size_t j = 0; j < rs.size(); ++j) {
                    Entry e;
                    if (w.Entry_Of(*t, static_cast<int64_t>(j), rs[j], &e)) list.push_back(std::move(e));
                }
            }
        }
    } else {
        for (const geofmt::TypeInfo *t : Element_Types()) {
            Kind_Entries k{t->name, {}, {}, {}, {}};
            for (int side = 0; side < 2; ++side) {
                const Decoded &d = side == 0 ? a_ : b_;
                const std::vector<geofmt::Record> &rs = Records(d, t->code);
                for (size_t j = 0; j < rs.size(); ++j)
                    (side == 0 ? k.a : k.b)
                        .push_back(Stored_Entry(d, t->code, static_cast<int64_t>(j), rs[j]));
            }
            // A kind with no records on either side is left out of the map too, and Partner then
            // passes its indices through unchanged.
            if (k.a.empty() && k.b.empty()) continue;
            kind_of_code_[t->code] = kinds_.size();
            kinds_.push_back(std::move(k));
        }
    }
    // Pairing must be finished for every kind before any is compared. A reference can point to an
    // element of a later kind, and Partner would look it up in a table not yet filled.
    for (Kind_Entries &k : kinds_) Pair(k);
    for (Kind_Entries &k : kinds_) Kind(k);
    // out_ is a member, so a plain return would copy it.
    return std::move(out_);
}

// The header's fields but its time stamp, and the setup sections, record by
// record.
void Comparer::Header() {
    for (const geofmt::FixedSection &fixed : geofmt::Fixed_Sections()) {
        if (fixed.code == 2) continue;  // the directory: where the sections are
        Kind_Entries k{fixed.name, {}, {}, {}, {}};
        for (int side = 0; side < 2; ++side) {
            // These entries get no name, so Pair matches them by position: record 0 with record 0
            // and so on.
            const std::vector<geofmt::Record> &rs = Records(side == 0 ? a_ : b_, fixed.code);
            for (size_t j = 0; j < rs.size(); ++j) {
                Entry e;
                e.code = fixed.code;
                e.index = static_cast<int64_t>(j);
                for (const geofmt::Field &f : rs[j].fields)
                    if (fixed.code != kHeaderCode || std::strcmp(f.name, "time") != 0)
                        Add_Field(f, rs[j], &e.items);
                (side == 0 ? k.a : k.b).push_back(std::move(e));
            }
        }
        Pair(k);
        Kind(k);
    }
}

int64_t Comparer::Partner(uint16_t code, int64_t index) const {
    const auto it = kind_of_code_.find(code);
    if (it == kind_of_code_.end()) return index;  // a kind not compared: as it is
    // Stored entries hold every record of their kind, in record order.
    const Kind_Entries &k = kinds_[it->second];
    // An index outside the list has no partner, so a reference to nothing does not equal even the
    // same reference on the other side.
    if (index < 0 || static_cast<uint64_t>(index) >= k.a.size()) return -1;
    const int64_t partner = k.a_to_b[static_cast<size_t>(index)];
    // Goes from the place in the list back to the record index, which is the form the references
    // in side b use.
    return partner < 0 ? -1 : k.b[static_cast<size_t>(partner)].index;
}

bool Comparer::Same(const Value &va, const Value &vb) const {
    if (va.kind != vb.kind) return false;
    switch (va.kind) {
        case Value::Kind::kInt:
            return va.i == vb.i;
        case Value::Kind::kReal:
            // NaN equals nothing under ==, itself included, so two NaNs are declared the same
            // here. Otherwise a field that is NaN in both files would always be reported.
            if (std::isnan(va.r) || std::isnan(vb.r)) return std::isnan(va.r) && std::isnan(vb.r);
            // Infinity minus infinity is NaN, which would fail the tolerance test, so infinities
            // are compared directly and must have the same sign.
            if (std::isinf(va.r) || std::isinf(vb.r)) return va.r == vb.r;
            // The tolerance is absolute and its limit is included. A tolerance of 0 asks for equal
            // numbers.
            return std::fabs(va.r - vb.r) <= o_.tolerance;
        case Value::Kind::kText:
        case Value::Kind::kExact:
            return va.text == vb.text;
        case Value::Kind::kRefs:
            if (va.refs.size() != vb.refs.size()) return false;
            for (size_t j = 0; j < va.refs.size(); ++j) {
                if (va.refs[j].first != vb.refs[j].first) return false;
                // If A's element 5 is paired with B's element 7, then 5 in A equals 7 in B and not
                // 5. Order counts, so the same members listed differently are a difference.
                const int64_t p = Partner(va.refs[j].first, va.refs[j].second);
                if (p < 0 || p != vb.refs[j].second) return false;
            }
            return true;
    }
    return false;
}

std::string Comparer::Ref_Text(const Decoded &d, uint16_t code, int64_t index) const {
    const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
    // A code without a known type is shown by its number. The index printed is the one in the
    // side's own file, and the name follows only if the record exists and has one.
    std::string out = t != nullptr ? t->name : geofmt::Format("section %u", code);
    out += geofmt::Format(" #%lld", static_cast<long long>(index));
    const std::vector<geofmt::Record> &rs = Records(d, code);
    if (index >= 0 && static_cast<uint64_t>(index) < rs.size()) {
        const std::string name = Name_Of(d, rs[static_cast<size_t>(index)]);
        if (!name.empty()) out += " " + Quoted(name);
    }
    return out;
}

std::string Comparer::Ref_Json(const Decoded &d, uint16_t code, int64_t index) const {
    const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
    std::string name;
    const std::vector<geofmt::Record> &rs = Records(d, code);
    if (index >= 0 && static_cast<uint64_t>(index) < rs.size())
        name = Name_Of(d, rs[static_cast<size_t>(index)]);
    // The name is written in every case, as an empty string when there is none, so the object has
    // the same three keys each time.
    return geofmt::Format("{\"kind\":%s,\"index\":%lld,\"name\":%s}",
                          geofmt::Json_String(t != nullptr ? t->name : "unknown").c_str(),
                          static_cast<long long>(index), geofmt::Json_String(name).c_str());
}

std::string Real_Text(double v, int digits) { return geofmt::Format("%.*g", digits, v); }

void Comparer::Render(const Value &v, const Decoded &d, const Value *other, Side *side) const {
    switch (v.kind) {
        case Value::Kind::kInt:
            side->text = std::to_string(v.i);
            side->json = std::to_string(v.i);
            break;
        case Value::Kind::kReal: {
            // as many digits as tell the two apart
            int digits = 15;
            // 15 digits keep 0.1 from printing as 0.10000000000000001, but they can make two
            // different numbers look alike. 0.3 and 0.1 + 0.2 both print as 0.3. With 17 digits
            // they read 0.29999999999999999 and 0.30000000000000004.
            if (other != nullptr && other->kind == Value::Kind::kReal &&
                Real_Text(v.r, 15) == Real_Text(other->r, 15))
                digits = 17;
            side->text = Real_Text(v.r, digits);
            // The JSON number does not depend on the digits chosen for the text.
            side->json = geofmt::Json_Number(v.r);
            break;
        }
        case Value::Kind::kText:
            side->text = Quoted(v.text);
            side->json = geofmt::Json_String(v.text);
            break;
        case Value::Kind::kExact:
            side->text = v.text;
            side->json = v.json;
            break;
        case Value::Kind::kRefs: {
            if (v.single) {
                side->text = v.refs.empty() ? "none" : Ref_Text(d, v.refs[0].first, v.refs[0].second);
                side->json = v.refs.empty() ? "null" : Ref_Json(d, v.refs[0].first, v.refs[0].second);
                break;
            }
            side->text = "[";
            side->json = "[";
            for (size_t j = 0; j < v.refs.size(); ++j) {
                if (j != 0) {
                    side->text += ", ";
                    side->json += ",";
                }
                side->text += Ref_Text(d, v.refs[j].first, v.refs[j].second);
                side->json += Ref_Json(d, v.refs[j].first, v.refs[j].second);
            }
            side->text += "]";
            side->json += "]";
            break;
        }
    }
}

Side Comparer::Element_Side(const Entry &e) const {
    // Fills in who the element is. The value texts stay empty until Render adds them, and they
    // remain so for an element found on one side only.
    Side s;
    s.present = true;
    s.index = e.index;
    s.name = e.name;
    // a kind of several sections (the conics) says which the record is in
    if (o_.world && std::strcmp(geofmt::Type_Of_Code(e.code)->drawn, "circle") == 0) s.section = "circles";
    if (o_.world && std::strcmp(geofmt::Type_Of_Code(e.code)->drawn, "arc") == 0) s.section = "arcs";
    return s;
}

void Comparer::Kind(Kind_Entries &k) {
    // Different totals are reported once as a "count" difference, in addition to the unpaired
    // elements below. The sides of this one carry totals and no element.
    if (k.a.size() != k.b.size()) {
        Difference d{k.kind, "count", {}, {}};
        d.first.text = d.first.json = std::to_string(k.a.size());
        d.second.text = d.second.json = std::to_string(k.b.size());
        d.first.present = d.second.present = true;
        out_.push_back(d);
    }
    for (size_t j = 0; j < k.a.size(); ++j) {
        if (k.a_to_b[j] < 0) {
            // An empty field name marks an element that exists on one side only. Both writers test
            // for it.
            out_.push_back(Difference{k.kind, "", Element_Side(k.a[j]), Side{}});
            continue;
        }
        Items(k, k.a[j], k.b[static_cast<size_t>(k.a_to_b[j])]);
    }
    for (size_t j = 0; j < k.b.size(); ++j)
        if (k.b_to_a[j] < 0) out_.push_back(Difference{k.kind, "", Side{}, Element_Side(k.b[j])});
}

void Comparer::Items(const Kind_Entries &k, const Entry &ea, const Entry &eb) {
    // Either value may be null, for a field the other side lacks. Each side is rendered with the
    // other's value at hand, so that Render can choose enough digits to tell them apart.
    const auto add = [&](const std::string &field, const Value *va, const Value *vb) {
        Difference d{k.kind, field, Element_Side(ea), Element_Side(eb)};
        if (va != nullptr)
            Render(*va, a_, vb, &d.first);
        else
            d.first.text = "(none)", d.first.json = "null";
        if (vb != nullptr)
            Render(*vb, b_, va, &d.second);
        else
            d.second.text = "(none)", d.second.json = "null";
        out_.push_back(std::move(d));
    };
    if (ea.name != eb.name) {
        const Value na = Text(ea.name), nb = Text(eb.name);
        add("name", &na, &nb);
    }
    // Marks the fields of eb that have found a match. Those left unmarked are reported at the end
    // as missing from ea.
    std::vector<bool> seen(eb.items.size(), false);
    for (size_t j = 0; j < ea.items.size(); ++j) {
        const Item &ia = ea.items[j];
        size_t m = eb.items.size();
        // Both entries usually list the same fields in the same order, so the same place is tried
        // first and the search below runs only when that fails. With x, y, z against x, z, the y
        // finds nothing and z is found at place 1.
        if (j < eb.items.size() && eb.items[j].field == ia.field) {
            m = j;
        } else {
            for (size_t q = 0; q < eb.items.size(); ++q)
                if (eb.items[q].field == ia.field && !seen[q]) {
                    m = q;
                    break;
                }
        }
        if (m == eb.items.size()) {
            add(ia.field, &ia.value, nullptr);
            continue;
        }
        seen[m] = true;
        if (!Same(ia.value, eb.items[m].value)) add(ia.field, &ia.value, &eb.items[m].value);
    }
    for (size_t q = 0; q < eb.items.size(); ++q)
        if (!seen[q]) add(eb.items[q].field, nullptr, &eb.items[q].value);
}

std::string Side_Text(const Side &s) {
    // A missing side becomes "-". Otherwise the result looks like arcs #4 "rim", with the section
    // and the name left out when empty.
    if (!s.present) return "-";
    std::string out = s.section.empty() ? "" : s.section + " ";
    out += geofmt::Format("#%lld", static_cast<long long>(s.index));
    if (!s.name.empty()) out += " " + Quoted(s.name);
    return out;
}

std::string Side_Json(const Side &s) {
    if (!s.present) return "null";
    std::string out = "{";
    if (!s.section.empty()) out += "\"section\":" + geofmt::Json_String(s.section) + ",";
    // The index and name are written for a real element only. A side without an index still gives
    // its value.
    if (s.index >= 0)
        out += geofmt::Format("\"index\":%lld,\"name\":%s", static_cast<long long>(s.index),
                              geofmt::Json_String(s.name).c_str());
    // The comma is needed only if an index was written before it, otherwise the object would begin
    // with one. The json text goes in as it is, already in JSON form from Render or a count.
    if (!s.json.empty()) out += std::string(s.index >= 0 ? "," : "") + "\"value\":" + s.json;
    return out + "}";
}

}  // namespace

std::vector<Difference> Compare(const Decoded &a, const Decoded &b, const Options &options) {
    // The temporary Comparer lives until Run has returned, and the list it hands back is
    // independent of it.
    return Comparer(a, b, options).Run();
}

void Write_Text(const std::vector<Difference> &diffs, const Decoded &a, const Decoded &b, geofmt::Out &out) {
    // One line for each difference, in one of three forms. "count" is tested first because its
    // sides name no element, and the empty field next because there is no value to show.
    for (const Difference &d : diffs) {
        if (d.field == "count") {
            out << d.kind << ": count: " << d.first.text << " -> " << d.second.text << "\n";
        } else if (d.field.empty()) {
            out << d.kind << " " << Side_Text(d.first) << " / " << Side_Text(d.second) << ": only in "
                << (d.first.present ? a.name : b.name) << "\n";
        } else {
            out << d.kind << " " << Side_Text(d.first) << " / " << Side_Text(d.second) << ": " << d.field
                << ": " << d.first.text << " -> " << d.second.text << "\n";
        }
    }
}

void Write_Json(const std::vector<Difference> &diffs, const Decoded &a, const Decoded &b,
                const Options &options, geofmt::Out &out) {
    // The options are written along with the result, since "same" means the same under this
    // tolerance and these settings. It is read off the empty list and not worked out again.
    out << "{\"schema_version\":1,\"first\":" << cli::Json_File_Name(a.name)
        << ",\"second\":" << cli::Json_File_Name(b.name)
        << ",\"tolerance\":" << geofmt::Json_Number(options.tolerance)
        << ",\"world\":" << (options.world ? "true" : "false")
        << ",\"header\":" << (options.header ? "true" : "false")
        << ",\"same\":" << (diffs.empty() ? "true" : "false") << ",\"differences\":[";
    // The separator goes before each item and not after it, so no comma trails the last one. With
    // no differences the array closes at once as [].
    for (size_t j = 0; j < diffs.size(); ++j) {
        const Difference &d = diffs[j];
        out << (j == 0 ? "\n" : ",\n") << "{\"kind\":" << geofmt::Json_String(d.kind)
            << ",\"field\":" << (d.field.empty() ? std::string("null") : geofmt::Json_String(d.field))
            << ",\"first\":" << Side_Json(d.first) << ",\"second\":" << Side_Json(d.second) << "}";
    }
    out << "]}\n";
}

}  // namespace geodiff
