// decode.cpp -- sections and records of a geometry file image.
//
// Every read goes through Reader, which knows the end of the bytes it may
// read (the end of the current section, or of the file when the section is
// cut) and refuses anything beyond it. Loops advance by at least one byte
// per step and stop at that end, so any input ends in bounded time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geofmt.h"
#include "text.h"

namespace geofmt {
namespace {

// Field letters of the record layouts. b c i l f d s are the file's own;
// the others name composite fields.
//   b unsigned byte   c signed byte   i unsigned 16   j signed 16
//   u unsigned 32     l signed 32     f float         d double
//   s length byte + text
//   L the 32 layer bytes    R a reference list (i n, n x "il")
//   F family members (i n, n x "l")    E extents (six f)
//   K the kind-dependent part of a text record
struct Spec {
    char letter;
    const char *name;
};

struct Layout {
    uint16_t code;
    bool prefixed;  // every record preceded by its 2-byte length
    std::vector<Spec> fields;
};

const std::vector<Layout> &Layouts() {
    static const std::vector<Layout> layouts = {
        {1, false,
         {{'s', "tag"}, {'s', "version"}, {'l', "time"}, {'s', "program_name"},
          {'s', "program_version"}, {'l', "program_date"}}},
        {40, false, {{'i', "value"}}},
        {123, false, {{'b', "b"}, {'f', "f"}, {'i', "i"}}},
        {100, false, {{'i', "value"}}},
        {122, false,
         {{'d', "limit[0]"}, {'d', "limit[1]"}, {'d', "limit[2]"}, {'d', "limit[3]"},
          {'d', "limit[4]"}, {'d', "limit[5]"}}},
        {90, false, {{'i', "code"}, {'d', "a"}, {'d', "b"}, {'d', "c"}, {'d', "tolerance"}}},
        {2, false, {{'i', "code"}, {'l', "offset"}}},
        {10, true,
         {{'s', "name"}, {'b', "status"}, {'b', "phys_dep"}, {'j', "group_links"},
          {'b', "user_bit_1"}, {'b', "user_bit_2"}, {'i', "user_word"}, {'i', "colour"},
          {'i', "pen"}, {'b', "user_code_3"}, {'b', "user_code_2"}, {'b', "user_code_4"},
          {'L', "layers"}, {'l', "user_long"}, {'l', "model"}}},
        {107, false,
         {{'u', "attr_index"}, {'d', "mat_local[0]"}, {'d', "mat_local[1]"},
          {'d', "mat_local[2]"}, {'d', "mat_local[3]"}, {'d', "mat_local[4]"},
          {'d', "mat_local[5]"}, {'d', "mat_local[6]"}, {'d', "mat_local[7]"},
          {'d', "mat_local[8]"}, {'d', "mat_local[9]"}, {'d', "mat_local[10]"},
          {'d', "mat_local[11]"}, {'d', "mat_local[12]"}, {'d', "mat_local[13]"},
          {'d', "mat_local[14]"}, {'d', "mat_local[15]"}}},
        {101, false, {{'u', "attr_index"}, {'d', "x"}, {'d', "y"}, {'d', "z"}}},
        {103, false,
         {{'u', "attr_index"}, {'d', "start_point.x"}, {'d', "start_point.y"},
          {'d', "start_point.z"}, {'d', "end_point.x"}, {'d', "end_point.y"},
          {'d', "end_point.z"}}},
        {104, false,
         {{'u', "attr_index"}, {'d', "centre.x"}, {'d', "centre.y"}, {'d', "centre.z"},
          {'d', "radius"}, {'d', "normal.x"}, {'d', "normal.y"}, {'d', "normal.z"}}},
        {105, false,
         {{'u', "attr_index"}, {'d', "centre.x"}, {'d', "centre.y"}, {'d', "centre.z"},
          {'d', "radius"}, {'d', "orientation[0]"}, {'d', "orientation[1]"},
          {'d', "orientation[2]"}, {'d', "orientation[3]"}, {'d', "orientation[4]"},
          {'d', "orientation[5]"}, {'d', "orientation[6]"}, {'d', "orientation[7]"},
          {'d', "orientation[8]"}, {'d', "start_angle"}, {'d', "end_angle"},
          {'c', "user_flag"}}},
        // Texts: the section flag is 1, yet the records carry no length.
        {108, false,
         {{'u', "attr_index"}, {'f', "x"}, {'f', "y"}, {'f', "z"}, {'f', "x_axis.x"},
          {'f', "x_axis.y"}, {'f', "x_axis.z"}, {'f', "y_axis.x"}, {'f', "y_axis.y"},
          {'f', "y_axis.z"}, {'c', "plane"}, {'c', "kind"}, {'K', ""}, {'s', "text"}}},
        {109, true,
         {{'u', "attr_index"}, {'c', "kind"}, {'c', "is_extern"}, {'f', "geom[0]"},
          {'f', "geom[1]"}, {'f', "geom[2]"}, {'f', "geom[3]"}, {'f', "geom[4]"},
          {'f', "geom[5]"}, {'f', "geom[6]"}, {'f', "geom[7]"}, {'f', "x"}, {'f', "y"},
          {'f', "h"}, {'f', "arrows_length"}, {'f', "arrows_angle"}, {'c', "nb_decimal"},
          {'E', ""}, {'R', "members"}}},
        {120, true,
         {{'u', "attr_index"}, {'j', "kind"}, {'i', "closed"}, {'i', "mat"}, {'d', "z_rough"},
          {'d', "z_curr"}, {'d', "z_finish"}, {'d', "x"}, {'d', "y"}, {'d', "z"}, {'d', "nx"},
          {'d', "ny"}, {'d', "nz"}, {'d', "b"}, {'d', "h"}, {'d', "a"}, {'d', "sx"},
          {'d', "sy"}, {'d', "r"}, {'E', ""}, {'R', "members"}}},
        {61, true, {{'u', "attr_index"}, {'i', "member_code"}, {'E', ""}, {'F', "members"}}},
        {60, true, {{'u', "attr_index"}, {'E', ""}, {'R', "members"}}},
        {130, false,
         {{'u', "attr_index"}, {'c', "type"}, {'j', "nb_pts"}, {'l', "first_pole"},
          {'l', "point_index"}, {'E', ""}}},
        {132, false, {{'d', "x"}, {'d', "y"}, {'d', "z"}}},
    };
    return layouts;
}

const Layout *Layout_Of(uint16_t code) {
    for (const Layout &l : Layouts()) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

const char *const kExtentNames[6] = {"extents.min_x", "extents.min_y", "extents.min_z",
                                     "extents.max_x", "extents.max_y", "extents.max_z"};

// Little-endian reads between pos and end, never past end.
class Reader {
public:
    Reader(const uint8_t *data, uint64_t pos, uint64_t end) : data_(data), pos_(pos), end_(end) {}
    uint64_t pos() const { return pos_; }
    uint64_t left() const { return end_ - pos_; }
    bool Has(uint64_t n) const { return left() >= n; }
    // REQUIRES: Has(n), n <= 8.
    uint64_t Le(unsigned n) {
        uint64_t v = 0;
        for (unsigned k = 0; k < n; ++k) v |= static_cast<uint64_t>(data_[pos_ + k]) << (8 * k);
        pos_ += n;
        return v;
    }
    // REQUIRES: Has(n).
    std::string Bytes(uint64_t n) {
        std::string s(reinterpret_cast<const char *>(data_ + pos_), static_cast<size_t>(n));
        pos_ += n;
        return s;
    }

private:
    const uint8_t *data_;
    uint64_t pos_;
    uint64_t end_;
};

float Float_Of(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
double Double_Of(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Decodes one record and says where it went wrong. The record's fields are
// complete only when it returns true.
class RecordDecoder {
public:
    RecordDecoder(Reader &r, const Section &s, size_t index, std::vector<Problem> &problems)
        : r_(r), s_(s), index_(index), problems_(problems) {}

    bool Decode(const Layout &layout, Record &rec) {
        rec.offset = r_.pos();
        rec.fields.reserve(layout.fields.size() + 6);  // extents expand to six
        if (layout.prefixed) {
            if (!Need(2, "length prefix")) return false;
            rec.prefix = static_cast<int32_t>(r_.Le(2));
        }
        const uint64_t fields_start = r_.pos();
        for (const Spec &spec : layout.fields) {
            if (!Field_Of(spec, rec)) return false;
        }
        rec.size = r_.pos() - rec.offset;
        if (layout.prefixed && static_cast<uint64_t>(rec.prefix) != r_.pos() - fields_start) {
            Problem_At(rec.offset,
                       Format("%s: length prefix %d, but the record holds %llu bytes after it",
                              What().c_str(), rec.prefix,
                              static_cast<unsigned long long>(r_.pos() - fields_start)));
        }
        return true;
    }

private:
    std::string What() const {
        return Format("%s record %zu", Section_Name(s_.code).c_str(), index_);
    }
    void Problem_At(uint64_t offset, std::string message) {
        problems_.push_back(Problem{offset, std::move(message)});
    }
    bool Need(uint64_t n, const char *field) {
        if (r_.Has(n)) return true;
        Problem_At(r_.pos(), Format("%s is cut short: field %s needs %llu bytes, %llu remain in the %s",
                                    What().c_str(), field, static_cast<unsigned long long>(n),
                                    static_cast<unsigned long long>(r_.left()),
                                    s_.cut ? "file" : "section"));
        return false;
    }
    Field &Add(Record &rec, const char *name, Field::Kind kind, uint64_t offset) {
        rec.fields.push_back(Field{name, kind, offset});
        return rec.fields.back();
    }
    bool Int(Record &rec, const char *name, unsigned bytes, bool is_signed) {
        const uint64_t at = r_.pos();
        if (!Need(bytes, name)) return false;
        const uint64_t u = r_.Le(bytes);
        int64_t v = static_cast<int64_t>(u);
        if (is_signed && (u >> (8 * bytes - 1)) != 0) v -= static_cast<int64_t>(1) << (8 * bytes);
        Add(rec, name, Field::Kind::Int, at).i = v;
        return true;
    }
    bool Float(Record &rec, const char *name) {
        const uint64_t at = r_.pos();
        if (!Need(4, name)) return false;
        Add(rec, name, Field::Kind::Real, at).r = Float_Of(static_cast<uint32_t>(r_.Le(4)));
        return true;
    }

    bool Field_Of(const Spec &spec, Record &rec) {
        const uint64_t at = r_.pos();
        switch (spec.letter) {
        case 'b': return Int(rec, spec.name, 1, false);
        case 'c': return Int(rec, spec.name, 1, true);
        case 'i': return Int(rec, spec.name, 2, false);
        case 'j': return Int(rec, spec.name, 2, true);
        case 'u': return Int(rec, spec.name, 4, false);
        case 'l': return Int(rec, spec.name, 4, true);
        case 'f': return Float(rec, spec.name);
        case 'd':
            if (!Need(8, spec.name)) return false;
            Add(rec, spec.name, Field::Kind::Real, at).r = Double_Of(r_.Le(8));
            return true;
        case 's': {
            if (!Need(1, spec.name)) return false;
            const uint64_t n = r_.Le(1);
            if (!Need(n, spec.name)) return false;
            Add(rec, spec.name, Field::Kind::Text, at).text = r_.Bytes(n);
            return true;
        }
        case 'L': {
            if (!Need(32, spec.name)) return false;
            const std::string bytes = r_.Bytes(32);
            Field &f = Add(rec, spec.name, Field::Kind::Layers, at);
            for (int n = 0; n < 256; ++n) {
                if (Layer_Set(reinterpret_cast<const uint8_t *>(bytes.data()), n)) f.layers.push_back(n);
            }
            return true;
        }
        case 'E':
            for (const char *name : kExtentNames) {
                if (!Float(rec, name)) return false;
            }
            return true;
        case 'K':  // a height for kind 0, else two bytes and a long
            if (rec.Int("kind") == 0) return Float(rec, "height");
            return Int(rec, "extra_1", 1, true) && Int(rec, "extra_2", 1, true) &&
                   Int(rec, "extra_3", 4, true);
        case 'R': {
            if (!Int(rec, "nb", 2, false)) return false;
            const int64_t n = rec.fields.back().i;
            Field list{spec.name, Field::Kind::Refs, r_.pos()};
            for (int64_t k = 0; k < n; ++k) {
                const uint64_t entry = r_.pos();
                if (!Need(6, spec.name)) return false;
                const auto code = static_cast<uint16_t>(r_.Le(2));
                const auto index = static_cast<int32_t>(static_cast<uint32_t>(r_.Le(4)));
                list.refs.push_back(Ref{code, index, entry});
            }
            rec.fields.push_back(std::move(list));
            return true;
        }
        case 'F': {
            if (!Int(rec, "nb", 2, false)) return false;
            const int64_t n = rec.fields.back().i;
            Field list{spec.name, Field::Kind::Indices, r_.pos()};
            for (int64_t k = 0; k < n; ++k) {
                list.index_offsets.push_back(r_.pos());
                if (!Need(4, spec.name)) return false;
                list.indices.push_back(static_cast<int32_t>(static_cast<uint32_t>(r_.Le(4))));
            }
            rec.fields.push_back(std::move(list));
            return true;
        }
        default: return false;
        }
    }

    Reader &r_;
    const Section &s_;
    size_t index_;
    std::vector<Problem> &problems_;
};

// The flag a section's writer gives it.
uint16_t Expected_Flag(uint16_t code) {
    switch (code) {
    case 10: case 108: case 109: case 120: case 61: case 60: return 1;
    default: return 0;
    }
}

bool Is_Fixed(uint16_t code) {
    switch (code) {
    case 1: case 2: case 40: case 90: case 100: case 122: case 123: return true;
    default: return false;
    }
}

uint32_t Fixed_Count(uint16_t code) {
    if (code == 2) return kDirectoryEntries;
    if (code == 90) return 5;
    return 1;
}

void Decode_Records(const uint8_t *data, uint64_t body_end, Section &s,
                    std::vector<Problem> &problems) {
    const Layout *layout = Layout_Of(s.code);
    if (layout == nullptr) {
        if (Type_Of_Code(s.code) != nullptr) {
            problems.push_back({s.offset, Format("section code %u (%s): no record layout is known "
                                                 "for it, its records are not checked",
                                                 s.code, Section_Name(s.code).c_str())});
        } else {
            problems.push_back({s.offset, Format("unknown section code %u", s.code)});
        }
        return;
    }
    const std::string name = Section_Name(s.code);
    if (s.flag != Expected_Flag(s.code)) {
        problems.push_back({s.offset + 10, Format("%s section: flag %u, expected %u", name.c_str(),
                                                  s.flag, Expected_Flag(s.code))});
    }
    bool count_reported = false;
    if (Is_Fixed(s.code)) {
        if (s.count != Fixed_Count(s.code)) {
            problems.push_back({s.offset + 6, Format("%s section: count %u, expected %u", name.c_str(),
                                                     s.count, Fixed_Count(s.code))});
            count_reported = true;
        }
        if (s.number != 1) {
            problems.push_back({s.offset + 12, Format("%s section: number %u, expected 1",
                                                      name.c_str(), s.number)});
        }
    } else if (s.count == 0) {
        problems.push_back({s.offset + 6, Format("%s section: count 0; a section is written only "
                                                 "for a type that has records", name.c_str())});
        count_reported = true;
    }

    Reader r(data, s.body, body_end);
    bool whole = true;
    while (r.left() > 0) {
        if (s.records.size() == s.count && !count_reported) {
            problems.push_back({r.pos(), Format("%s section: %llu bytes follow the %u records its "
                                                "count announces", name.c_str(),
                                                static_cast<unsigned long long>(r.left()), s.count)});
            count_reported = true;
            whole = false;
            break;
        }
        Record rec;
        RecordDecoder decoder(r, s, s.records.size(), problems);
        if (!decoder.Decode(*layout, rec)) {
            whole = false;
            break;
        }
        s.records.push_back(std::move(rec));
    }
    if (whole && !s.cut && !count_reported && s.records.size() != s.count) {
        problems.push_back({s.offset + 6, Format("%s section: count %u, but the section holds %zu "
                                                 "records", name.c_str(), s.count, s.records.size())});
    }
    s.decoded = whole && !s.cut;
}

}  // namespace

const Field *Record::Find(const char *name) const {
    for (const Field &f : fields) {
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

int64_t Record::Int(const char *name) const {
    const Field *f = Find(name);
    return f != nullptr && f->kind == Field::Kind::Int ? f->i : 0;
}

double Record::Real(const char *name) const {
    const Field *f = Find(name);
    return f != nullptr && f->kind == Field::Kind::Real ? f->r : 0.0;
}

const Section *File::Find_Section(uint16_t code) const {
    for (const Section &s : sections) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

File Decode(const uint8_t *data, size_t size) {
    File file;
    file.size = size;
    if (size == 0) {
        file.problems.push_back({0, "the file is empty"});
        return file;
    }
    uint64_t pos = 0;
    while (pos < size) {
        Reader r(data, pos, size);
        if (!r.Has(kSectionHeaderBytes)) {
            file.problems.push_back({pos, Format("section header cut short: %llu bytes remain, a "
                                                 "header needs %zu", static_cast<unsigned long long>(r.left()),
                                                 kSectionHeaderBytes)});
            break;
        }
        Section s;
        s.offset = pos;
        s.code = static_cast<uint16_t>(r.Le(2));
        s.length = static_cast<uint32_t>(r.Le(4));
        s.count = static_cast<uint32_t>(r.Le(4));
        s.flag = static_cast<uint16_t>(r.Le(2));
        s.number = static_cast<uint32_t>(r.Le(4));
        s.body = r.pos();
        s.end = pos + 6 + s.length;
        const std::string name = Section_Name(s.code);
        if (s.length < kSectionHeaderBytes - 6) {
            file.problems.push_back({pos + 2, Format("%s section: length %u is shorter than the rest "
                                                     "of its own header (10 bytes)", name.c_str(), s.length)});
            file.sections.push_back(std::move(s));
            break;  // no way to find the next section
        }
        uint64_t body_end = s.end;
        if (s.end > size) {
            s.cut = true;
            body_end = size;
            file.problems.push_back(
                {pos + 2, Format("%s section: length %u runs %llu bytes past the end of the file "
                                 "(%zu bytes)", name.c_str(), s.length,
                                 static_cast<unsigned long long>(s.end - size), size)});
        }
        Decode_Records(data, body_end, s, file.problems);
        pos = s.end;
        file.sections.push_back(std::move(s));
    }
    return file;
}

File Inspect(const uint8_t *data, size_t size) {
    File file = Decode(data, size);
    Check(file);
    return file;
}

}  // namespace geofmt
