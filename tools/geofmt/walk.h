// walk.h -- the decoder's core, shared by the structural decoding and the
// checks: the record layouts, the framing of the sections, and the walk over
// one section's records.
//
// A record is framed in place: the walk finds where each field begins and
// where the record ends, and says where it went wrong, without copying a
// value. A View names the record's bytes and its fields' places; the checks
// read the few values they need from it, the reports build a Record (every
// field decoded) from it. Both see the same records: there is one decoder.
#ifndef GEOEXPORT_TOOLS_GEOFMT_WALK_H
#define GEOEXPORT_TOOLS_GEOFMT_WALK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geofmt.h"

namespace geofmt {
namespace walk {

// Field letters of the record layouts. b c i l f d s are the file's own;
// the others name composite fields.
//   b unsigned byte   c signed byte   i unsigned 16   j signed 16
//   u unsigned 32     l signed 32     f float         d double
//   s length byte + text
//   L the 32 layer bytes    R a reference list (i n, n x "il")
//   F family members (i n, n x "l")    E extents (six f)
//   K the kind-dependent part of a text record
struct FieldDescription {
    char letter;
    const char *name;
};

constexpr size_t kMaxFields = 24;
constexpr size_t kMaxVarying = 6;  // fields of varying size in one layout

// A field's place is the end of the last field of varying size before it
// (or the record's start) plus a fixed distance: a record is framed by
// following its varying fields only.
struct Layout {
    uint16_t code;
    bool prefixed;      // every record preceded by its 2-byte length
    uint16_t flag = 0;  // the section's flag: 1 for framed records and texts
    std::vector<FieldDescription> fields;
    // The versions of the format (M.NN as M * 100 + NN) that lay the
    // section's records out so.
    uint16_t first_version = 0;
    uint16_t last_version = 0xFFFF;
    // Filled in from the fields:
    int kind_field = -1;               // the field named "kind", read by K
    uint64_t max_bytes = 0;            // the largest record the layout allows
    uint8_t segment[kMaxFields] = {};  // varying fields before the field
    uint32_t rel[kMaxFields] = {};     // its distance from their end
    size_t n_varying = 0;
    int varying[kMaxVarying] = {};  // the fields of varying size
    uint32_t tail = 0;              // fixed bytes after the last of them
    bool one_text = false;          // the only field of varying size is an s
};

// The versions of the format whose layouts are known, as M * 100 + NN:
// "1.00" to "2.02".
constexpr uint16_t kOldestVersion = 100;
constexpr uint16_t kNewestVersion = 202;

// The version text of a header as a number when it is one of those, written
// exactly "M.NN" (four bytes); else 0.
uint16_t Version_Number(const uint8_t *text, size_t n);

// The layout of a section code in a file of that version, or null.
const Layout *Layout_Of(uint16_t code, uint16_t version = kNewestVersion);
// The index of the named field in the layout, or -1.
int Field_Index(const Layout &layout, const char *name);

extern const char *const kExtentNames[6];

// Little-endian integers of 1, 2, 4 or 8 bytes, on any host (the shifts
// compile to single loads where the host allows).
inline uint64_t Le(const uint8_t *p, unsigned n) {
    const auto b = [p](unsigned k) { return static_cast<uint64_t>(p[k]) << (8 * k); };
    switch (n) {
        case 1:
            return b(0);
        case 2:
            return b(0) | b(1);
        case 4:
            return b(0) | b(1) | b(2) | b(3);
        case 8:
            return b(0) | b(1) | b(2) | b(3) | b(4) | b(5) | b(6) | b(7);
        default: {
            uint64_t v = 0;
            for (unsigned k = 0; k < n; ++k) v |= b(k);
            return v;
        }
    }
}
inline int64_t Signed(uint64_t u, unsigned n) {
    int64_t v = static_cast<int64_t>(u);
    if ((u >> (8 * n - 1)) != 0) v -= static_cast<int64_t>(1) << (8 * n);
    return v;
}

// One whole record, framed: its bytes stay valid during the visit only.
struct View {
    const Layout *layout = nullptr;
    const uint8_t *bytes = nullptr;  // the record's first byte
    uint64_t offset = 0;             // its offset in the file
    uint64_t size = 0;               // prefix included
    int32_t prefix = -1;
    uint32_t base[kMaxVarying + 1];  // the record's start, then each varying field's end

    uint32_t At(int field) const { return base[layout->segment[field]] + layout->rel[field]; }
    uint64_t U(int field, unsigned n) const { return Le(bytes + At(field), n); }
    int64_t S(int field, unsigned n) const { return Signed(U(field, n), n); }
    uint64_t Offset(int field) const { return offset + At(field); }
    // Builds the record with every field decoded.
    void Build(Record &out) const;
};

enum class Framed { kWhole, kBadPrefix, kCut };

// Frames the record at p (which holds at least min(left, max_bytes) of its
// bytes; left counts those to the end of the section or file): whole, whole
// but with a length prefix that differs from its size, or cut short.
[[gnu::always_inline]] inline Framed Frame_Record(const Layout &layout, const uint8_t *p, uint64_t left,
                                                  View &v) {
    v.layout = &layout;
    v.bytes = p;
    v.base[0] = 0;
    uint64_t pos = 0;
    if (layout.one_text) {  // the attribute records: a name among fixed fields
        pos = layout.rel[layout.varying[0]];
        if (pos >= left) return Framed::kCut;
        pos += 1 + static_cast<uint64_t>(p[pos]);
        v.base[1] = static_cast<uint32_t>(pos);
        pos += layout.tail;
        if (pos > left) return Framed::kCut;
        v.size = pos;
        v.prefix = layout.prefixed ? static_cast<int32_t>(Le(p, 2)) : -1;
        return !layout.prefixed || static_cast<uint64_t>(v.prefix) == pos - 2 ? Framed::kWhole
                                                                              : Framed::kBadPrefix;
    }
    for (size_t j = 0; j < layout.n_varying; ++j) {
        const int k = layout.varying[j];
        pos = v.base[j] + static_cast<uint64_t>(layout.rel[k]);
        switch (layout.fields[static_cast<size_t>(k)].letter) {
            case 's':
                if (pos >= left) return Framed::kCut;
                pos += 1 + static_cast<uint64_t>(p[pos]);
                break;
            case 'K':                                 // a height for kind 0, else two bytes and a long
                if (pos > left) return Framed::kCut;  // the kind byte comes before
                pos += layout.kind_field < 0 || p[v.At(layout.kind_field)] == 0 ? 4 : 6;
                break;
            case 'R':
            case 'F':
                if (pos + 2 > left) return Framed::kCut;
                pos += 2 + Le(p + pos, 2) * (layout.fields[static_cast<size_t>(k)].letter == 'R' ? 6 : 4);
                break;
            default:
                return Framed::kCut;
        }
        if (pos > left) return Framed::kCut;
        v.base[j + 1] = static_cast<uint32_t>(pos);
    }
    pos = v.base[layout.n_varying] + static_cast<uint64_t>(layout.tail);
    if (pos > left) return Framed::kCut;
    v.size = pos;
    if (!layout.prefixed) {
        v.prefix = -1;
        return Framed::kWhole;
    }
    v.prefix = static_cast<int32_t>(Le(p, 2));
    return static_cast<uint64_t>(v.prefix) == pos - 2 ? Framed::kWhole : Framed::kBadPrefix;
}

// Problems found while decoding, each tagged with the section it belongs to
// so that they can be put back in file order however the sections were
// visited: a section's framing problems, then its records' problems.
struct Found {
    uint64_t section;
    Problem problem;
};
using Found_List = std::vector<Found>;

// Admits the first kMaxFindingsOfAKind problems of each kind (a kind: the
// severity and the sentence with its numbers left out) and counts the rest,
// so that what is kept is bounded however many there are.
class Problem_Cap {
public:
    bool Admit(const Problem &p);
    // One problem per kind that had more: "and N more like: ...", at the
    // offset of the first not listed, standing for all N.
    std::vector<Problem> Rest();

private:
    struct Kind {
        size_t listed = 0;
        uint64_t more = 0;
        uint64_t first_at = 0;
        std::string first;  // the first not listed
        Severity severity = Severity::kError;
    };
    std::vector<std::pair<std::string, Kind>> kinds_;  // in order of first sight
    std::vector<size_t> index_;                        // of kinds_, sorted by key
};

// The problems in file order of their sections (stable within each).
std::vector<Problem> In_Section_Order(Found_List &found);

// Reads the section headers in file order, each at the end of the one
// before; a header whose length cannot hold its own rest ends the walk.
// Adds the framing problems to found (when not null) that cap admits (when
// not null).
std::vector<SectionHead> Frame(Source &source, Found_List *found, Problem_Cap *cap = nullptr);

// The problem of a record that Frame_Record did not find whole: where it is
// cut short, and which field lacks bytes (or, for kBadPrefix, that its
// length prefix is wrong).
void Record_Problem(const SectionHead &s, uint64_t index, const Layout &layout, const uint8_t *p,
                    uint64_t offset, uint64_t left, Framed framed, const View &v,
                    std::vector<Problem> *problems);

// Section-level problems before the records: unknown codes, flags, counts of
// the fixed sections. Returns the layout, or null when the records cannot be
// decoded; sets *count_reported.
const Layout *Begin_Section(const SectionHead &s, std::vector<Problem> *problems, bool *count_reported);
void Count_Problem(const SectionHead &s, uint64_t pos, uint64_t left, std::vector<Problem> *problems);
void End_Problem(const SectionHead &s, uint64_t found, std::vector<Problem> *problems);

struct Walked {
    uint64_t found = 0;
    bool decoded = false;
};

// Walks the records of one framed section, calling visit(const View &,
// uint64_t index) for each whole record, in order. Problems go to problems
// when it is not null.
template <class Visit>
Walked Walk_Section(Source &source, const SectionHead &s, std::vector<Problem> *problems, Visit &&visit) {
    Walked w;
    if (s.length < kSectionHeaderBytes - 6) return w;  // framing stopped there
    bool count_reported = false;
    const Layout *layout = Begin_Section(s, problems, &count_reported);
    if (layout == nullptr) return w;
    const uint64_t body_end = s.cut ? source.Size() : s.end;
    const uint8_t *window = nullptr;
    uint64_t window_start = 0;
    size_t window_length = 0;
    uint64_t pos = s.body;
    uint64_t n = 0;
    bool whole = true;
    while (pos < body_end) {
        if (n == s.count && !count_reported) {
            Count_Problem(s, pos, body_end - pos, problems);
            count_reported = true;
            whole = false;
            break;
        }
        const uint64_t left = body_end - pos;
        const uint64_t want = std::min(left, layout->max_bytes);
        if (window == nullptr || pos + want > window_start + window_length) {
            window = source.Span(pos, static_cast<size_t>(want), &window_length);
            window_start = pos;
        }
        View v;
        const uint8_t *p = window + (pos - window_start);
        if (layout->n_varying == 0 && left >= layout->tail) {  // records of one size
            v.layout = layout;
            v.bytes = p;
            v.base[0] = 0;
            v.size = layout->tail;
            v.prefix = -1;
        } else {
            const Framed framed = Frame_Record(*layout, p, left, v);
            if (framed != Framed::kWhole) {
                Record_Problem(s, n, *layout, p, pos, left, framed, v, problems);
                if (framed == Framed::kCut) {
                    whole = false;
                    break;
                }
            }
        }
        v.offset = pos;
        visit(static_cast<const View &>(v), n);
        ++n;
        pos += v.size;
    }
    if (whole && !s.cut && !count_reported && n != s.count) End_Problem(s, n, problems);
    w.found = n;
    w.decoded = whole && !s.cut;
    return w;
}

}  // namespace walk
}  // namespace geofmt

#endif
