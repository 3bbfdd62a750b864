// decode.cpp -- sections and records of a geometry file.
//
// The framing of the sections and of each record: every read is bounded by
// the end of the current section (or of the file when the section is cut)
// and refuses anything beyond it. Loops advance by at least one byte per
// step and stop at that end, so any input ends in bounded time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "geofmt.h"
#include "records.h"
#include "text.h"
#include "walk.h"

namespace geofmt {
namespace walk {
namespace {

// The text of every field name, kept for the life of the process (the
// fields name them by pointer).
const char *Kept_Name(std::string name) {
    // A deque leaves its elements where they are when it grows at the end, so the pointers already
    // handed out stay valid. In a vector the strings would move, and short texts stored inside
    // them with them.
    static std::deque<std::string> names;
    // The search is linear, which is cheap enough because names are added only while the table of
    // layouts is built, once per process. Equal names share one pointer.
    for (const std::string &n : names) {
        if (n == name) return n.c_str();
    }
    names.push_back(std::move(name));
    return names.back().c_str();
}

// The fields of a row: "letter:name" or "letter*N:name" (N fields named
// name[0] to name[N-1]), separated by spaces.
std::vector<FieldDescription> Parse_Fields(const char *text) {
    std::vector<FieldDescription> fields;
    const std::string all(text);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        const std::string token = all.substr(at, end - at);
        // After the last token this is size + 1, which ends the loop. Two spaces in a row give an
        // empty token, skipped below.
        at = end + 1;
        if (token.empty()) continue;
        const size_t colon = token.find(':');
        const std::string name = colon == std::string::npos ? std::string() : token.substr(colon + 1);
        const char letter = token[0];
        int repeat = 0;
        // atoi stops at the colon: "f*3:p" gives 3 and so the fields p[0], p[1] and p[2]. A token
        // without a star keeps repeat at 0 and becomes one field under its plain name.
        if (token.size() > 1 && token[1] == '*') repeat = std::atoi(token.c_str() + 2);
        if (repeat == 0) {
            fields.push_back(FieldDescription{letter, Kept_Name(name)});
        } else {
            for (int k = 0; k < repeat; ++k) {
                fields.push_back(FieldDescription{letter, Kept_Name(name + "[" + std::to_string(k) + "]")});
            }
        }
    }
    return fields;
}

// Turns the rows of the table into layouts, one for each row, without the offsets; Finished adds
// those. A "framed" row has a length prefix and flag 1, a "fixed" row no prefix and flag 0, and
// any other framing no prefix and flag 1.
std::vector<Layout> Table() {
    std::vector<Layout> layouts;
    for (const records::LayoutRow &r : records::kLayouts) {
        Layout l;
        l.code = r.code;
        l.prefixed = std::strcmp(r.framing, "framed") == 0;
        l.flag = std::strcmp(r.framing, "fixed") == 0 ? 0 : 1;
        l.fields = Parse_Fields(r.fields);
        l.first_version = r.first_version;
        l.last_version = r.last_version;
        layouts.push_back(std::move(l));
    }
    return layouts;
}

// The largest size of a field, and whether every record gives it that size.
uint64_t Max_Bytes(char letter, bool *fixed) {
    // *fixed is cleared for letters whose size varies and is never set here, so the caller must
    // start it at true for each field.
    switch (letter) {
        case 'b':
        case 'c':
            return 1;
        case 'i':
        case 'j':
            return 2;
        case 'u':
        case 'l':
        case 'f':
            return 4;
        case 'd':
            return 8;
        case 'L':
            return 32;
        case 'E':
            return 24;
        case 's':
            *fixed = false;
            return 1 + 255;
        case 'K':
            *fixed = false;
            // The larger of two forms: a 4-byte height, or two single bytes and a 4-byte integer.
            return 6;
        case 'R':
            *fixed = false;
            // A 2-byte count and up to 65535 entries of 6 bytes, 393212 bytes at most.
            return 2 + 6 * 65535;
        case 'F':
            *fixed = false;
            return 2 + 4 * 65535;
        default:
            *fixed = false;
            return 0;
    }
}

// Precomputes where fields lie, so that a field can be located without walking those before it. A
// field's place is the end of the last varying field before it (or the record's start) plus rel.
// With a prefix and the fields u, s, u: the first has segment 0 and rel 2, the text segment 0 and
// rel 6, the last segment 1 and rel 0; tail is 4 and max_bytes 2 + 4 + 256 + 4 = 266.
std::vector<Layout> Finished() {
    std::vector<Layout> layouts = Table();
    for (Layout &l : layouts) {
        uint64_t bytes = l.prefixed ? 2 : 0;  // the largest record
        uint32_t rel = l.prefixed ? 2 : 0;    // from the last varying field's end
        for (size_t k = 0; k < l.fields.size(); ++k) {
            bool fixed = true;
            const uint64_t n = Max_Bytes(l.fields[k].letter, &fixed);
            // Taken before n_varying is raised below, so a varying field belongs to the segment it
            // ends, and the fields after it to the next.
            l.segment[k] = static_cast<uint8_t>(l.n_varying);
            l.rel[k] = rel;
            bytes += n;
            if (fixed) {
                rel += static_cast<uint32_t>(n);
            } else {
                l.varying[l.n_varying++] = static_cast<int>(k);
                rel = 0;
            }
        }
        // What is left in rel is the run of fixed bytes after the last varying field, or the whole
        // record when nothing varies.
        l.tail = rel;
        l.one_text = l.n_varying == 1 && l.fields[static_cast<size_t>(l.varying[0])].letter == 's';
        l.max_bytes = bytes;
        // -1 when the layout has no such field; Cut_Finder tests for that before it looks at a
        // kind byte.
        l.kind_field = Field_Index(l, "kind");
    }
    return layouts;
}

float Float_Of(uint64_t u) {
    // The cast keeps the low 32 bits, and memcpy reinterprets them as a real without breaking the
    // aliasing rules.
    const auto u32 = static_cast<uint32_t>(u);
    float f;
    std::memcpy(&f, &u32, sizeof f);
    return f;
}
double Double_Of(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The flag a section's writer gives it.
uint16_t Expected_Flag(uint16_t code) {
    const Layout *l = Layout_Of(code);
    return l != nullptr ? l->flag : 0;
}

const FixedSection *Fixed_Of(uint16_t code) {
    // The pointer returned is into the table that Fixed_Sections hands out by reference, so it
    // does not dangle when the loop ends.
    for (const FixedSection &f : Fixed_Sections()) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

bool Is_Fixed(uint16_t code) { return Fixed_Of(code) != nullptr; }

uint32_t Fixed_Count(uint16_t code) {
    const FixedSection *f = Fixed_Of(code);
    return f != nullptr ? f->count : 1;
}

void Add(std::vector<Problem> *problems, uint64_t offset, std::string message,
         Severity severity = Severity::kError) {
    // A null list drops the problem, so the checks can run without their callers testing for it.
    // Read_Records walks a section that way.
    if (problems != nullptr) problems->push_back(Problem{offset, std::move(message), severity});
}

}  // namespace

// In the order of the six reals in an E field. Cut_Finder and View::Build both step through this
// array 4 bytes at a time, so reordering it would rename the values.
const char *const kExtentNames[6] = {"extents.min_x", "extents.min_y", "extents.min_z",
                                     "extents.max_x", "extents.max_y", "extents.max_z"};

const Layout *Layout_Of(uint16_t code, uint16_t version) {
    // Built on the first call and not changed afterwards, so the pointers returned stay valid and
    // can be held while a section is read.
    static const std::vector<Layout> layouts = Finished();
    for (const Layout &l : layouts) {
        // Both ends of the version range are included. A code may have several rows for different
        // versions; the first that covers the version wins.
        if (l.code == code && version >= l.first_version && version <= l.last_version) return &l;
    }
    return nullptr;
}

// Reads exactly "D.DD" as M * 100 + NN: "2.02" gives 2 * 100 + 0 * 10 + 2 = 202. Any other shape,
// and a version outside the known range, gives 0. The length is tested first, so a shorter text is
// not read past its end.
uint16_t Version_Number(const uint8_t *text, size_t n) {
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (n != 4 || !digit(text[0]) || text[1] != '.' || !digit(text[2]) || !digit(text[3])) return 0;
    const int v = (text[0] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    return v >= kOldestVersion && v <= kNewestVersion ? static_cast<uint16_t>(v) : 0;
}

int Field_Index(const Layout &layout, const char *name) {
    for (size_t k = 0; k < layout.fields.size(); ++k) {
        if (std::strcmp(layout.fields[k].name, name) == 0) return static_cast<int>(k);
    }
    return -1;
}

namespace {

// Walks the record field by field, as the format reads it, to the first
// field that lacks bytes.
class Cut_Finder {
public:
    Cut_Finder(const SectionHead &s, uint64_t index, uint64_t offset, uint64_t left,
               std::vector<Problem> *problems)
        : s_(s), index_(index), offset_(offset), left_(left), problems_(problems) {}

    // Reports at most one problem, since the walk returns at the first Need that fails; it reports
    // none when the whole record fits. No byte of p is read before Need has confirmed it.
    void Run(const Layout &layout, const uint8_t *p) {
        uint64_t pos = 0;
        if (layout.prefixed) {
            if (!Need(pos, 2, "length prefix")) return;
            pos = 2;
        }
        uint64_t kind_at = 0;
        for (size_t k = 0; k < layout.fields.size(); ++k) {
            const FieldDescription &description = layout.fields[k];
            // Remembered for a K field, whose form depends on this byte. It works only when kind
            // stands before K in the layout.
            if (static_cast<int>(k) == layout.kind_field) kind_at = pos;
            uint64_t n = 0;
            switch (description.letter) {
                case 'b':
                case 'c':
                    n = 1;
                    break;
                case 'i':
                case 'j':
                    n = 2;
                    break;
                case 'u':
                case 'l':
                case 'f':
                    n = 4;
                    break;
                case 'd':
                    n = 8;
                    break;
                case 'L':
                    n = 32;
                    break;
                case 's':
                    // The length byte must be there before it can be read. The text itself is
                    // checked by the common Need below: a length of 10 with 4 bytes left is
                    // reported at the first byte of the text.
                    if (!Need(pos, 1, description.name)) return;
                    n = p[pos];
                    ++pos;
                    break;
                case 'E':
                    // Checked one by one so that the message names the first real that is missing:
                    // with 10 bytes left, min_x and min_y fit and min_z is reported with 2
                    // remaining.
                    for (const char *name : kExtentNames) {
                        if (!Need(pos, 4, name)) return;
                        pos += 4;
                    }
                    continue;
                case 'K':  // a height for kind 0, else two bytes and a long
                    if (layout.kind_field < 0 || p[kind_at] == 0) {
                        if (!Need(pos, 4, "height")) return;
                        pos += 4;
                        continue;
                    }
                    // The tests run left to right and stop at the first failure, so only the first
                    // missing part is reported.
                    if (!Need(pos, 1, "extra_1") || !Need(pos + 1, 1, "extra_2") ||
                        !Need(pos + 2, 4, "extra_3")) {
                        return;
                    }
                    pos += 6;
                    continue;
                case 'R':
                case 'F': {
                    if (!Need(pos, 2, "nb")) return;
                    const uint64_t entries = Le(p + pos, 2);
                    pos += 2;
                    const uint64_t entry = description.letter == 'R' ? 6 : 4;
                    // Skips the entries that fit in one step instead of testing up to 65535 of
                    // them. For a list of 10 R entries with 20 bytes left, whole is 3, pos moves
                    // on by 18, and the Need below fails on the fourth entry with 2 bytes
                    // remaining.
                    const uint64_t whole = std::min(entries, (left_ - pos) / entry);
                    pos += whole * entry;
                    if (whole < entries && !Need(pos, entry, description.name)) return;
                    continue;
                }
                default:
                    // The size of an unknown letter is not known, so nothing after it can be
                    // located.
                    return;
            }
            if (!Need(pos, n, description.name)) return;
            pos += n;
        }
    }

private:
    bool Need(uint64_t pos, uint64_t n, const char *field) {
        // The subtraction is unsigned and relies on pos <= left_. Run keeps to that by advancing
        // only over bytes already found to be present.
        if (left_ - pos >= n) return true;
        Add(problems_, offset_ + pos,
            Format("%s record %llu is cut short: field %s needs %llu bytes, %llu remain in the %s",
                   Section_Name(s_.code).c_str(), static_cast<unsigned long long>(index_), field,
                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(left_ - pos),
                   s_.cut ? "file" : "section"));
        return false;
    }

    // A reference, not a copy: the finder must not outlive the head. Record_Problem uses it as a
    // temporary within one statement.
    const SectionHead &s_;
    uint64_t index_;
    uint64_t offset_;
    uint64_t left_;
    std::vector<Problem> *problems_;
};

}  // namespace

void Record_Problem(const SectionHead &s, uint64_t index, const Layout &layout, const uint8_t *p,
                    uint64_t offset, uint64_t left, Framed framed, const View &v,
                    std::vector<Problem> *problems) {
    // Leaves before any message is formatted when nobody collects problems.
    if (problems == nullptr) return;
    // Here the record itself could be measured and only its prefix disagrees, so the size comes
    // from the view; v.size counts the 2 prefix bytes, hence the - 2. Otherwise the fields are
    // walked again to find the one that lacks bytes.
    if (framed == Framed::kBadPrefix) {
        Add(problems, offset,
            Format("%s record %llu: length prefix %d, but the record holds %llu bytes after it",
                   Section_Name(s.code).c_str(), static_cast<unsigned long long>(index), v.prefix,
                   static_cast<unsigned long long>(v.size - 2)));
        return;
    }
    Cut_Finder(s, index, offset, left, problems).Run(layout, p);
}

// Replaces the whole content of rec, so one Record can serve for many views. Fields come out in
// layout order, but not one for one: E gives six, K one or three, and R and F are each preceded by
// their count, nb.
void View::Build(Record &rec) const {
    rec.offset = offset;
    rec.size = size;
    rec.prefix = prefix;
    // clear keeps the capacity, which saves an allocation per record when rec is reused.
    rec.fields.clear();
    rec.fields.reserve(layout->fields.size() + 6);  // extents expand to six
    // The reference returned is good only until the next add, which may reallocate the fields.
    const auto add = [&rec](const char *name, Field::Kind kind, uint64_t first) -> Field & {
        rec.fields.emplace_back(name, kind, first);
        return rec.fields.back();
    };
    const auto add_int = [&](const char *name, uint64_t first, const uint8_t *q, unsigned n, bool is_signed) {
        const uint64_t u = Le(q, n);
        add(name, Field::Kind::Int, first).i = is_signed ? Signed(u, n) : static_cast<int64_t>(u);
    };
    for (size_t k = 0; k < layout->fields.size(); ++k) {
        const FieldDescription &description = layout->fields[k];
        const int field_k = static_cast<int>(k);
        // The same distance from the record's start, once as an offset in the file for messages
        // and once as an address for reading.
        const uint64_t where = offset + At(field_k);
        const uint8_t *q = bytes + At(field_k);
        switch (description.letter) {
            case 'b':
                add_int(description.name, where, q, 1, false);
                break;
            case 'c':
                add_int(description.name, where, q, 1, true);
                break;
            case 'i':
                add_int(description.name, where, q, 2, false);
                break;
            case 'j':
                add_int(description.name, where, q, 2, true);
                break;
            case 'u':
                add_int(description.name, where, q, 4, false);
                break;
            case 'l':
                add_int(description.name, where, q, 4, true);
                break;
            case 'f':
                add(description.name, Field::Kind::Real, where).r = Float_Of(Le(q, 4));
                break;
            case 'd':
                add(description.name, Field::Kind::Real, where).r = Double_Of(Le(q, 8));
                break;
            case 's':
                // The text is taken by its length byte, so zero bytes inside it are kept. The
                // field's offset is that of the length byte, one before the first character.
                add(description.name, Field::Kind::Text, where)
                    .text.assign(reinterpret_cast<const char *>(q + 1), q[0]);
                break;
            case 'L': {
                Field &f = add(description.name, Field::Kind::Layers, where);
                // 32 bytes of 8 bits, listed in ascending order. Layer 10, for example, is listed
                // when bit 5 of byte 1 is set.
                for (int n = 0; n < 256; ++n) {
                    if (Layer_Set(q, n)) f.layers.push_back(n);
                }
                break;
            }
            case 'E':
                for (int e = 0; e < 6; ++e) {
                    add(kExtentNames[e], Field::Kind::Real, where + 4 * e).r = Float_Of(Le(q + 4 * e, 4));
                }
                break;
            case 'K':
                // Reads the field decoded a few steps earlier into this same record, so kind must
                // precede K. Without a kind field Int gives 0 and the height form is taken, the
                // same choice Cut_Finder makes.
                if (rec.Int("kind") == 0) {
                    add("height", Field::Kind::Real, where).r = Float_Of(Le(q, 4));
                } else {
                    add_int("extra_1", where, q, 1, true);
                    add_int("extra_2", where + 1, q + 1, 1, true);
                    add_int("extra_3", where + 2, q + 2, 4, true);
                }
                break;
            case 'R': {
                add_int("nb", where, q, 2, false);
                const uint64_t n = Le(q, 2);
                // Taken after nb has been added: adding a field later could move the list and
                // leave this reference dangling.
                Field &list = add(description.name, Field::Kind::Refs, where + 2);
                list.refs.reserve(static_cast<size_t>(n));
                for (uint64_t m = 0; m < n; ++m) {
                    const uint8_t *e = q + 2 + 6 * m;
                    // An entry is a 2-byte code and a signed 4-byte index. The offset kept is that
                    // of the code: entry 2 lies at where + 2 + 12.
                    list.refs.push_back(Ref{static_cast<uint16_t>(Le(e, 2)),
                                            static_cast<int32_t>(Signed(Le(e + 2, 4), 4)),
                                            where + 2 + 6 * m});
                }
                break;
            }
            case 'F': {
                add_int("nb", where, q, 2, false);
                const uint64_t n = Le(q, 2);
                Field &list = add(description.name, Field::Kind::Indices, where + 2);
                list.indices.reserve(static_cast<size_t>(n));
                list.index_offsets.reserve(static_cast<size_t>(n));
                for (uint64_t m = 0; m < n; ++m) {
                    // Runs parallel to indices: index_offsets[m] is where indices[m] stands in the
                    // file, so a message about one member can point at it.
                    list.index_offsets.push_back(where + 2 + 4 * m);
                    list.indices.push_back(static_cast<int32_t>(Signed(Le(q + 2 + 4 * m, 4), 4)));
                }
                break;
            }
            default:
                break;
        }
    }
}

// Checks a section's header fields before its records are read. Null means that no layout fits and
// the records cannot be decoded; a wrong flag, count or number is reported but still returns the
// layout. *count_reported tells the caller that the count has already drawn a problem.
const Layout *Begin_Section(const SectionHead &s, std::vector<Problem> *problems, bool *count_reported) {
    *count_reported = false;
    const Layout *layout = Layout_Of(s.code, s.version);
    if (layout == nullptr) {
        // Separates a type that is known but has no layout for this version from a code that names
        // no type.
        if (Type_Of_Code(s.code) != nullptr) {
            Add(problems, s.offset,
                Format("section code %u (%s): no record layout is known for it, its "
                       "records are not checked",
                       s.code, Section_Name(s.code).c_str()));
        } else {
            Add(problems, s.offset, Format("unknown section code %u", s.code));
        }
        return nullptr;
    }
    const std::string name = Section_Name(s.code);
    if (s.flag != Expected_Flag(s.code)) {
        // Problems point at the header field at fault: length is at + 2, count at + 6, flag at +
        // 10 and number at + 12.
        Add(problems, s.offset + 10,
            Format("%s section: flag %u, expected %u", name.c_str(), s.flag, Expected_Flag(s.code)));
    }
    if (Is_Fixed(s.code)) {
        if (s.count != Fixed_Count(s.code)) {
            Add(problems, s.offset + 6,
                Format("%s section: count %u, expected %u", name.c_str(), s.count, Fixed_Count(s.code)));
            *count_reported = true;
        }
        // No reader needs it: a warning.
        if (s.number != 1) {
            Add(problems, s.offset + 12, Format("%s section: number %u, expected 1", name.c_str(), s.number),
                Severity::kWarning);
        }
    } else if (s.count == 0) {
        Add(problems, s.offset + 6,
            Format("%s section: count 0; a section is written only for a type "
                   "that has records",
                   name.c_str()));
        *count_reported = true;
    }
    return layout;
}

void Count_Problem(const SectionHead &s, uint64_t pos, uint64_t left, std::vector<Problem> *problems) {
    // Placed at the first byte after the announced records, whereas End_Problem points at the
    // count in the header.
    Add(problems, pos,
        Format("%s section: %llu bytes follow the %u records its count announces",
               Section_Name(s.code).c_str(), static_cast<unsigned long long>(left), s.count));
}

void End_Problem(const SectionHead &s, uint64_t found, std::vector<Problem> *problems) {
    Add(problems, s.offset + 6,
        Format("%s section: count %u, but the section holds %llu records", Section_Name(s.code).c_str(),
               s.count, static_cast<unsigned long long>(found)));
}

std::vector<Problem> In_Section_Order(Found_List &found) {
    // The sort must be stable: within a section the problems keep the order they were found in, so
    // those of its framing stay ahead of those of its records.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.section < b.section; });
    std::vector<Problem> out;
    out.reserve(found.size());
    // The problems are moved out, which leaves found with hollow entries; it is cleared so that
    // nobody reads them.
    for (Found &f : found) out.push_back(std::move(f.problem));
    found.clear();
    return out;
}

namespace {

// The version of the save whose header section is s, when its text is one
// of those known; else the newest (the header's check reports it).
uint16_t Header_Version(Source &source, const SectionHead &s) {
    const uint64_t end = std::min(s.end, source.Size());
    // Also makes sure that p[0] below exists: from here on at least one byte of the body lies
    // inside the file.
    if (end <= s.body) return kNewestVersion;
    size_t avail = 0;
    // The body begins with two texts, the second of which is the version. Two length bytes and two
    // texts of 255 bytes make 512 at most.
    const uint64_t want = std::min<uint64_t>(end - s.body, 1 + 255 + 1 + 255);
    const uint8_t *p = source.Span(s.body, static_cast<size_t>(want), &avail);
    // Span may give more than was asked for; the excess can belong to the next section and must
    // not be read as this one.
    const uint64_t left = std::min<uint64_t>(want, avail);
    const uint64_t at = 1 + static_cast<uint64_t>(p[0]);  // the version's length byte
    // The first test guards p[at] in the second. With a first text of 3 bytes, at is 4, and a
    // 4-byte version needs 5 + 4 = 9 bytes.
    if (at >= left || at + 1 + p[at] > left) return kNewestVersion;
    const uint16_t v = Version_Number(p + at + 1, p[at]);
    return v != 0 ? v : kNewestVersion;
}

}  // namespace

// Decides whether a problem is listed or only counted. Problems are of one kind when severity and
// message agree once every run of digits is replaced by one '#', so records 9 and 10 with the same
// fault count together, and so do field names that differ only in a digit.
bool Problem_Cap::Admit(const Problem &p) {
    // Starting with the severity letter keeps errors and warnings apart and makes key.back() valid
    // from the first character on.
    std::string key(1, p.severity == Severity::kError ? 'E' : 'W');
    for (size_t k = 0; k < p.message.size(); ++k) {
        const char c = p.message[k];
        if (c >= '0' && c <= '9') {
            if (key.back() != '#') key += '#';
        } else {
            key += c;
        }
    }
    // index_ holds positions in kinds_ sorted by key for this binary search, while kinds_ itself
    // stays in order of first appearance, the order Rest reports in.
    const auto at = std::lower_bound(index_.begin(), index_.end(), key,
                                     [this](size_t i, const std::string &k) { return kinds_[i].first < k; });
    if (at == index_.end() || kinds_[*at].first != key) {
        // The size is the position the new kind takes in the next statement, so the index must be
        // updated before kinds_ grows.
        index_.insert(at, kinds_.size());
        kinds_.emplace_back(std::move(key), Kind{});
        kinds_.back().second.listed = 1;
        return true;
    }
    Kind &kind = kinds_[*at].second;
    if (kind.listed < kMaxFindingsOfAKind) {
        ++kind.listed;
        return true;
    }
    // The first problem over the limit is remembered to stand for the others. Of 250 of a kind,
    // 100 are listed and more ends at 150.
    if (kind.more++ == 0) {
        kind.first_at = p.offset;
        kind.first = p.message;
        kind.severity = p.severity;
    }
    return false;
}

std::vector<Problem> Problem_Cap::Rest() {
    std::vector<Problem> out;
    for (const std::pair<std::string, Kind> &k : kinds_) {
        if (k.second.more == 0) continue;
        // The line itself counts as one problem, so it carries more - 1: 100 listed, this one and
        // 149 behind it make 250 again.
        out.push_back(Problem{k.second.first_at,
                              Format("and %llu more like: %s", static_cast<unsigned long long>(k.second.more),
                                     k.second.first.c_str()),
                              k.second.severity, k.second.more - 1});
    }
    return out;
}

// Goes from header to header by the declared lengths and reads no records. The heads come back in
// file order; problems go to found, through cap when there is one.
std::vector<SectionHead> Frame(Source &source, Found_List *found, Problem_Cap *cap) {
    std::vector<SectionHead> heads;
    const uint64_t size = source.Size();
    const auto add = [&](uint64_t offset, std::string message) {
        if (found == nullptr) return;
        Problem p{offset, std::move(message)};
        // heads.size() is the index the current section will get, so its problems must be added
        // before its head is pushed. A header cut short at the end gets an index past the last
        // section and sorts after them all.
        if (cap == nullptr || cap->Admit(p)) found->push_back(Found{heads.size(), std::move(p)});
    };
    if (size == 0) {
        add(0, "the file is empty");
        return heads;
    }
    uint64_t pos = 0;
    uint16_t version = kNewestVersion;  // of the save being framed
    while (pos < size) {
        if (size - pos < kSectionHeaderBytes) {
            add(pos, Format("section header cut short: %llu bytes remain, a header needs %zu",
                            static_cast<unsigned long long>(size - pos), kSectionHeaderBytes));
            break;
        }
        size_t avail = 0;
        const uint8_t *p = source.Span(pos, kSectionHeaderBytes, &avail);
        SectionHead s;
        s.offset = pos;
        s.code = static_cast<uint16_t>(Le(p, 2));
        s.length = static_cast<uint32_t>(Le(p + 2, 4));
        s.count = static_cast<uint32_t>(Le(p + 6, 4));
        s.flag = static_cast<uint16_t>(Le(p + 10, 2));
        s.number = static_cast<uint32_t>(Le(p + 12, 4));
        s.body = pos + kSectionHeaderBytes;
        // The length counts from just after itself, at offset + 6: a section at 0 with length 110
        // ends at 116 and has 100 bytes of body. The sum is made in 64 bits and cannot wrap for a
        // 32-bit length.
        s.end = pos + 6 + s.length;
        // Must follow the last read through p, because Header_Version calls Span and that ends p's
        // validity. It also needs body and end to be set. The version then holds for the sections
        // that follow, up to the next header section.
        if (s.code == 1) version = Header_Version(source, s);
        s.version = version;
        const std::string name = Section_Name(s.code);
        if (s.length < kSectionHeaderBytes - 6) {
            add(pos + 2, Format("%s section: length %u is shorter than the rest of its own header (10 bytes)",
                                name.c_str(), s.length));
            // Kept in the list although its end lies before its body. Going on from such an end
            // would read this header's own bytes as a new section.
            heads.push_back(s);
            break;  // no way to find the next section
        }
        if (s.end > size) {
            s.cut = true;
            add(pos + 2, Format("%s section: length %u runs %llu bytes past the end of the file (%llu bytes)",
                                name.c_str(), s.length, static_cast<unsigned long long>(s.end - size),
                                static_cast<unsigned long long>(size)));
        }
        // At least 16 bytes further on, since shorter lengths have left the loop. For a cut
        // section this passes the file's size and ends the loop.
        pos = s.end;
        heads.push_back(s);
    }
    return heads;
}

}  // namespace walk

const uint8_t *Memory_Source::Span(uint64_t pos, size_t want, size_t *avail) {
    (void)want;
    *avail = static_cast<size_t>(size_ - pos);
    return data_ + pos;
}

const Field *Record::Find(const char *name) const {
    for (const Field &f : fields) {
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

int64_t Record::Int(const char *name) const {
    const Field *f = Find(name);
    // A field of another kind also gives 0, so a caller that must tell a stored 0 from an absent
    // field has to use Find.
    return f != nullptr && f->kind == Field::Kind::Int ? f->i : 0;
}

double Record::Real(const char *name) const {
    const Field *f = Find(name);
    return f != nullptr && f->kind == Field::Kind::Real ? f->r : 0.0;
}

const Section *File::Find_Section(uint16_t code) const {
    // In a file of several saves this finds the section of the earliest save that has one.
    for (const Section &s : sections) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

const SectionHead *Outline::Find_Section(uint16_t code) const {
    for (const SectionHead &s : sections) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

uint64_t Outline::Records() const {
    uint64_t n = 0;
    // Adds the records actually decoded, not the counts the headers announce.
    for (const SectionHead &s : sections) n += s.found;
    return n;
}

void Read_Records(Source &source, const SectionHead &section,
                  const std::function<void(const Record &)> &visit) {
    Record rec;
    const walk::Walked w = walk::Walk_Section(source, section, nullptr, [&](const walk::View &v, uint64_t) {
        v.Build(rec);
        visit(rec);
    });
    // Known only after the walk, so visit may already have been given records when this throws;
    // the caller must be ready to discard what it gathered.
    if (w.found != section.found) {
        throw Io_Error(
            Format("the file changed while it was read: section %u at offset %llu held %llu "
                   "records, now %llu",
                   section.code, static_cast<unsigned long long>(section.offset),
                   static_cast<unsigned long long>(section.found), static_cast<unsigned long long>(w.found)));
    }
}

File Decode(const uint8_t *data, size_t size) {
    Memory_Source source(data, size);
    File file;
    file.size = size;
    walk::Found_List found;
    // No cap is passed, so every framing problem is kept, however many there are of a kind.
    const std::vector<SectionHead> heads = walk::Frame(source, &found);
    std::vector<Problem> problems;
    for (size_t k = 0; k < heads.size(); ++k) {
        Section s;
        // Copies the head into the base part of the section; its records start out empty.
        static_cast<SectionHead &>(s) = heads[k];
        const walk::Walked w = walk::Walk_Section(source, s, &problems, [&s](const walk::View &v, uint64_t) {
            s.records.emplace_back();
            v.Build(s.records.back());
        });
        s.found = w.found;
        s.decoded = w.decoded;
        // Tagged with the section's index, so that the final sort can bring them together with the
        // problems Frame found for the same section.
        for (Problem &p : problems) found.push_back(walk::Found{k, std::move(p)});
        problems.clear();
        file.sections.push_back(std::move(s));
    }
    for (size_t k = 0; k < file.sections.size(); ++k) {
        // The first section begins a save even when it is not a header section, so a file with any
        // section has at least one save.
        if (k == 0 || file.sections[k].code == 1) ++file.saves;
    }
    file.problems = walk::In_Section_Order(found);
    return file;
}

}  // namespace geofmt
