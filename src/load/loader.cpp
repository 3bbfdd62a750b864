// loader.cpp -- Load_Geometry: a geometry file read back into the database.
//
// The walk, for each save of the file: the header section (1) with
// "GEOMETRY" and the version; section 40; the setup sections 123, 100, 122
// and 90, all or none; the directory (2); then the type sections, in
// ascending type order, up to the end of the file or the next save's header
// section. Every save is read whole and checked; each gives way to the
// next, and the last stays. Before a type
// section's records are read, its header is checked against the directory
// and its bytes against the records its count announces: the fixed layouts
// must fill it exactly, and each framed record's length, member count and
// text length must lie within it. The type's read handler (for models and
// attribute blocks, the decoders here) then reads bytes that are known to
// be there, through the one read loop. Once every section is in, the attribute indices are checked and
// the models' frames derived.
#include "load/loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/attributes.h"
#include "db/loading.h"
#include "db/models.h"
#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "elements/texts.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geometry_file.h"
#include "fileio/geostream.h"
#include "fileio/record_reader.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

constexpr size_t kReadBuffer = size_t{256} << 10;
constexpr int64_t kLengthCounted = 6;  // a section's length counts from its count field

// ---- How each kind's records take their section's bytes: its row --------

using Layout = RecordLayout;
using Shape = RecordShape;

// The kind's layout in a file of this version, from its row.
Layout Layout_Of(ElementType type, uint16_t version) {
    const ElementKind *k = Type_Kind(type);
    return k != nullptr && k->layout != nullptr ? k->layout(version) : Layout{};
}

// The fewest bytes one record can take.
uint64_t Min_Record_Bytes(const Layout &l) {
    switch (l.shape) {
        case Shape::kNone:
            return 0;
        case Shape::kFixed:
            return static_cast<uint64_t>(l.bytes);
        case Shape::kFramed:
            return static_cast<uint64_t>(kRecordPrefixBytes + l.bytes + kCountBytes);
        case Shape::kText:
            return static_cast<uint64_t>(kTextFileFixedBytes);
        case Shape::kAttributes:
            return static_cast<uint64_t>(kRecordPrefixBytes + kAttributeFixedBytes);
    }
    return 0;
}

// ---- The load in progress ----------------------------------------------------

struct DirectoryEntry {
    uint16_t code = 0;
    int32_t offset = -1;
};

struct Section {
    int64_t at = 0;  // where its header starts
    uint16_t code = 0;
    uint32_t length = 0;
    uint32_t count = 0;
    int16_t flag = 0;
    uint32_t number = 0;
    int64_t Body() const { return at + kSectionHeaderBytes; }
    int64_t End() const { return at + kLengthCounted + length; }
};

struct Load {
    const char *path = nullptr;
    GeoFile f;
    int64_t size = 0;
    uint16_t version = 0;
    // Of the save being read:
    DirectoryEntry directory[kTypeCount];
    bool found[kTypeCount] = {};
    uint32_t number[kTypeCount] = {};
    ElementType last_type = -1;  // of the last type section
    int saves = 0;               // saves read whole before it
};

// Writes the trace line of a failure and returns its code.
[[gnu::format(printf, 4, 5)]] int32_t Fail(const Load &ld, int32_t code, int64_t offset, const char *fmt,
                                           ...) {
    char what[320];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(what, sizeof what, fmt, args);
    va_end(args);
    char save[32] = "";
    if (ld.saves > 0) std::snprintf(save, sizeof save, "save %d: ", ld.saves + 1);
    char line[720];  // the path (256), the save (31), what (319) and the frame
    std::snprintf(line, sizeof line, "Load_Geometry %.256s: offset %lld: %s%s (code %d)", ld.path,
                  static_cast<long long>(offset), save, what, static_cast<int>(code));
    Trace_Message(line);
    return code;
}

// A text of the file as a trace line can show it.
void Printable(const char *text, char *out, size_t size) {
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// Reads n bytes at `at` when they lie before limit. 0; 68 when they do not;
// 62 when the read failed.
int32_t Peek(Load &ld, int64_t at, int64_t limit, void *out, size_t n) {
    if (at + static_cast<int64_t>(n) > limit) return kLoadRecords;
    if (GeoFile_Seek(&ld.f, at) != 0 || GeoFile_Read(&ld.f, out, n) != n) return kLoadShortRead;
    return kLoadOk;
}

uint16_t Le16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// Reads the header of the section at `at`, which must lie whole in the file.
int32_t Read_Section_Header(Load &ld, int64_t at, Section *s) {
    if (at + kSectionHeaderBytes > ld.size) {
        return Fail(ld, kLoadPastEnd, at, "a section header needs %d bytes, the file has %lld after it",
                    kSectionHeaderBytes, static_cast<long long>(ld.size - at));
    }
    s->at = at;
    if (GeoFile_Seek(&ld.f, at) != 0 ||
        Bin_Read(&ld.f, "illil", &s->code, &s->length, &s->count, &s->flag, &s->number) != 5) {
        return Fail(ld, kLoadShortRead, at, "the section header could not be read");
    }
    if (s->End() > ld.size) {
        return Fail(ld, kLoadPastEnd, at, "section %u of length %lu runs %lld bytes past the end of the file",
                    s->code, static_cast<unsigned long>(s->length),
                    static_cast<long long>(s->End() - ld.size));
    }
    if (s->End() < s->Body()) {
        return Fail(ld, kLoadPastEnd, at, "section %u has length %lu, too short for its own header", s->code,
                    static_cast<unsigned long>(s->length));
    }
    return kLoadOk;
}

// The count and framing flag of a fixed section (the header, section 40,
// the setup sections, the directory): its records are never framed. Its
// number, 1 as written, is not read.
int32_t Check_Fixed_Frame(const Load &ld, const Section &s, uint32_t count) {
    if (s.count != count) {
        return Fail(ld, s.code == kDirectoryCode ? kLoadDirectory : kLoadRecords, s.at,
                    "section %u announces %lu records, not %lu", s.code, static_cast<unsigned long>(s.count),
                    static_cast<unsigned long>(count));
    }
    if (s.flag != 0) {
        return Fail(ld, kLoadRecords, s.at, "section %u has flag %d; its records are not framed (flag 0)",
                    s.code, s.flag);
    }
    return kLoadOk;
}

// ---- The header and the fixed sections ------------------------------------------

// The version text as the number M * 100 + NN when it is exactly "M.NN"
// (four bytes, as every writer of the format wrote it), else 0: "02.02",
// "2.2" and "2.02" followed by a NUL are no versions.
uint16_t Version_Number(const uint8_t *text, size_t n) {
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (n != 4 || !digit(text[0]) || text[1] != '.' || !digit(text[2]) || !digit(text[3])) return 0;
    return static_cast<uint16_t>((text[0] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0'));
}

// A cursor over the header section's bytes.
struct Fields {
    const uint8_t *p;
    size_t left;
    bool Text(char *out, size_t *length = nullptr) {  // out: 256 bytes
        if (left < 1 || left - 1 < p[0]) return false;
        const size_t n = p[0];
        std::memcpy(out, p + 1, n);
        out[n] = '\0';
        if (length != nullptr) *length = n;
        p += 1 + n;
        left -= 1 + n;
        return true;
    }
    bool Skip(size_t n) {
        if (left < n) return false;
        p += n;
        left -= n;
        return true;
    }
};

// The header section of the save at `at`: the start of the file, or where
// a section of code 1 follows the type sections of the save before.
int32_t Read_Header(Load &ld, int64_t at, Section *s) {
    if (ld.size - at < kSectionHeaderBytes) {
        return Fail(ld, kLoadNotGeometry, at, "not a geometry file: %lld bytes, fewer than a section header",
                    static_cast<long long>(ld.size - at));
    }
    uint8_t code[2];
    if (Peek(ld, at, ld.size, code, sizeof code) != kLoadOk)
        return Fail(ld, kLoadShortRead, at, "cannot read");
    if (Le16(code) != kHeaderCode) {
        return Fail(ld, kLoadNotGeometry, at, "not a geometry file: the first section has code %u, not 1",
                    Le16(code));
    }
    int32_t rc = Read_Section_Header(ld, at, s);
    if (rc != kLoadOk) return rc;
    if ((rc = Check_Fixed_Frame(ld, *s, 1)) != kLoadOk) return rc;
    // The header's fields: "GEOMETRY", the version, the time, the program's
    // name, version and date; at most 1 + 255 bytes per text.
    uint8_t body[3 * 256 + 2 * 256 + 8];
    const int64_t length = s->End() - s->Body();
    const size_t n = length < static_cast<int64_t>(sizeof body) ? static_cast<size_t>(length) : sizeof body;
    if (Peek(ld, s->Body(), s->End(), body, n) != kLoadOk)
        return Fail(ld, kLoadShortRead, s->Body(), "cannot read");
    Fields fields{body, n};
    char text[kBinTextBuffer];
    if (!fields.Text(text) || std::strcmp(text, kFileTag) != 0) {
        return Fail(ld, kLoadNotGeometry, s->Body(),
                    "not a geometry file: the header does not start with \"%s\"", kFileTag);
    }
    size_t version_length = 0;
    if (!fields.Text(text, &version_length))
        return Fail(ld, kLoadRecords, s->Body(), "the header section ends inside its fields");
    ld.version = Version_Number(reinterpret_cast<const uint8_t *>(text), version_length);
    if (ld.version < kLoadOldestVersion || ld.version > kLoadNewestVersion) {
        char shown[64];
        Printable(text, shown, sizeof shown);
        return Fail(ld, kLoadUnknownVersion, s->Body() + 9,
                    "version \"%s\" is not one this library reads (1.00 to 2.02)", shown);
    }
    if (!fields.Skip(4) || !fields.Text(text) || !fields.Text(text) || !fields.Skip(4)) {
        return Fail(ld, kLoadRecords, s->Body(), "the header section ends inside its fields");
    }
    if (fields.left != 0 || length != static_cast<int64_t>(n)) {
        return Fail(
            ld, kLoadRecords, s->Body(), "the header section holds %lld bytes after its fields",
            static_cast<long long>(length - static_cast<int64_t>(n) + static_cast<int64_t>(fields.left)));
    }
    return kLoadOk;
}

int32_t Check_Shape(const Load &ld, const Section &s, const FixedSection &shape, int32_t code) {
    if (s.count == shape.count && s.flag != 0) return Check_Fixed_Frame(ld, s, shape.count);
    if (s.count != shape.count || s.End() - s.Body() != shape.body) {
        return Fail(ld, code, s.at, "section %u holds %lu records in %lld bytes, not %lu in %lld", s.code,
                    static_cast<unsigned long>(s.count), static_cast<long long>(s.End() - s.Body()),
                    static_cast<unsigned long>(shape.count), static_cast<long long>(shape.body));
    }
    return kLoadOk;
}

// The next section's header where the directory or a fixed section belongs.
int32_t Next_Fixed(Load &ld, int64_t at, Section *s) {
    if (at >= ld.size) return Fail(ld, kLoadDirectory, at, "the file ends before its directory");
    return Read_Section_Header(ld, at, s);
}

// Section 40, the setup sections when present and the directory; *next :=
// where the first type section starts.
int32_t Read_Fixed_Sections(Load &ld, int64_t at, int64_t *next) {
    Section s;
    int32_t rc = Next_Fixed(ld, at, &s);
    if (rc != kLoadOk) return rc;
    if (s.code != kSection40.code) {
        return Fail(ld, kLoadNotGeometry, s.at, "not a geometry file: section %u where section 40 belongs",
                    s.code);
    }
    if ((rc = Check_Shape(ld, s, kSection40, kLoadRecords)) != kLoadOk) return rc;
    if ((rc = Next_Fixed(ld, s.End(), &s)) != kLoadOk) return rc;
    if (s.code == kSetupSections[0].code) {
        for (const FixedSection &setup : kSetupSections) {
            if (setup.code != kSetupSections[0].code && (rc = Next_Fixed(ld, s.End(), &s)) != kLoadOk)
                return rc;
            if (s.code != setup.code) {
                return Fail(ld, kLoadNotGeometry, s.at, "section %u where setup section %u belongs", s.code,
                            setup.code);
            }
            if ((rc = Check_Shape(ld, s, setup, kLoadRecords)) != kLoadOk) return rc;
        }
        if ((rc = Next_Fixed(ld, s.End(), &s)) != kLoadOk) return rc;
    }
    if (s.code != kDirectoryCode) {
        return Fail(ld, kLoadDirectory, s.at, "section %u where the directory belongs", s.code);
    }
    if ((rc = Check_Shape(ld, s, kDirectorySection, kLoadDirectory)) != kLoadOk) return rc;
    if (GeoFile_Seek(&ld.f, s.Body()) != 0)
        return Fail(ld, kLoadShortRead, s.Body(), "cannot read the directory");
    for (DirectoryEntry &e : ld.directory) {
        if (Bin_Read(&ld.f, "il", &e.code, &e.offset) != 2) {
            return Fail(ld, kLoadShortRead, s.Body(), "cannot read the directory");
        }
    }
    // Entry t holds the code of type t, or 0 where the writer's database
    // had not registered it: only types that some database registers
    // without being asked (never those of every database) may hold 0.
    for (int16_t t = 0; t < kTypeCount; ++t) {
        bool always = false;
        const uint16_t code = Type_Listed_Code(t, &always);
        const uint16_t found = ld.directory[t].code;
        if (found == code || (found == 0 && !always)) continue;
        return Fail(ld, kLoadDirectory, s.Body() + int64_t{t} * kDirectoryEntryBytes,
                    "directory entry %d holds code %u; type %d has code %u", t, found, t, code);
    }
    *next = s.End();
    return kLoadOk;
}

// ---- The type sections -----------------------------------------------------------

// Checks that the section's bytes hold exactly the records its count
// announces, in the type's layout, before anything is read or allocated.
int32_t Check_Records(Load &ld, const Section &s, ElementType type, const Layout &l) {
    const int64_t body = s.End() - s.Body();
    if (s.count == 0) {
        return Fail(ld, kLoadRecords, s.at,
                    "section %u announces no records: a section is written only for a type that has some",
                    s.code);
    }
    if (l.shape == Shape::kNone) {
        return Fail(ld, kLoadRecords, s.at,
                    "section %u: type %d holds no records in this library, the section "
                    "announces %lu",
                    s.code, type, static_cast<unsigned long>(s.count));
    }
    if (s.flag != l.flag) {
        return Fail(ld, kLoadRecords, s.at, "section %u has flag %d; its records are framed with flag %d",
                    s.code, s.flag, l.flag);
    }
    const uint64_t least = uint64_t{s.count} * Min_Record_Bytes(l);
    if (least > static_cast<uint64_t>(body)) {
        return Fail(ld, kLoadRecords, s.at,
                    "section %u: %lu records need at least %llu bytes, the section "
                    "holds %lld",
                    s.code, static_cast<unsigned long>(s.count), static_cast<unsigned long long>(least),
                    static_cast<long long>(body));
    }
    if (l.shape == Shape::kFixed) {
        if (least == static_cast<uint64_t>(body)) return kLoadOk;
        return Fail(ld, kLoadRecords, s.at, "section %u: %lu records of %d bytes leave %lld bytes over",
                    s.code, static_cast<unsigned long>(s.count), l.bytes,
                    static_cast<long long>(static_cast<uint64_t>(body) - least));
    }
    int64_t at = s.Body();
    const int64_t end = s.End();
    for (uint32_t k = 0; k < s.count; ++k) {
        uint8_t b[2];
        int64_t size = 0;
        int32_t rc = kLoadOk;
        switch (l.shape) {
            case Shape::kFramed: {
                rc = Peek(ld, at, end, b, 2);
                if (rc != kLoadOk) break;
                const uint16_t length = Le16(b);
                if (length < l.bytes + kCountBytes) {
                    return Fail(ld, kLoadRecords, at,
                                "section %u record %lu: its length says %u bytes, its "
                                "fields take at least %d",
                                s.code, static_cast<unsigned long>(k), length, l.bytes + kCountBytes);
                }
                rc = Peek(ld, at + kRecordPrefixBytes + l.bytes, end, b, 2);
                if (rc != kLoadOk) break;
                const int64_t fields = l.bytes + kCountBytes + int64_t{Le16(b)} * l.entry;
                if (fields != length) {
                    return Fail(ld, kLoadRecords, at,
                                "section %u record %lu: its length says %u bytes, its %u "
                                "members make %lld",
                                s.code, static_cast<unsigned long>(k), length, Le16(b),
                                static_cast<long long>(fields));
                }
                size = kRecordPrefixBytes + length;
                break;
            }
            case Shape::kText: {
                // The kind is the head's last byte: 0 has a height, others three values.
                rc = Peek(ld, at + kTextHeadBytes - 1, end, b, 1);
                if (rc != kLoadOk) break;
                const int values = b[0] == 0 ? Bin_Letters_Size(kTextHeightLetters)
                                             : Bin_Letters_Size(kTextKindValuesLetters);
                rc = Peek(ld, at + kTextHeadBytes + values, end, b, 1);
                size = kTextHeadBytes + values + 1 + b[0];
                break;
            }
            case Shape::kAttributes: {
                rc = Peek(ld, at, end, b, 2);
                const uint16_t length = Le16(b);
                if (rc == kLoadOk) rc = Peek(ld, at + kRecordPrefixBytes, end, b, 1);
                if (rc != kLoadOk) break;
                if (length != kAttributeFixedBytes + b[0]) {
                    return Fail(ld, kLoadRecords, at,
                                "section %u record %lu: its length says %u bytes, its "
                                "name of %u makes %d",
                                s.code, static_cast<unsigned long>(k), length, b[0],
                                kAttributeFixedBytes + b[0]);
                }
                size = kRecordPrefixBytes + length;
                break;
            }
            case Shape::kNone:
            case Shape::kFixed:
                break;
        }
        if (rc == kLoadShortRead) return Fail(ld, rc, at, "cannot read");
        if (rc != kLoadOk || at + size > end) {
            return Fail(ld, kLoadRecords, at, "section %u record %lu runs past the section's end at %lld",
                        s.code, static_cast<unsigned long>(k), static_cast<long long>(end));
        }
        at += size;
    }
    if (at != end) {
        return Fail(ld, kLoadRecords, at, "section %u: %lld bytes after its last record", s.code,
                    static_cast<long long>(end - at));
    }
    return kLoadOk;
}

int32_t Read_Type_Section(Load &ld, const Section &s) {
    const ElementType type = Type_From_Code(s.code);
    if (type < 0) return Fail(ld, kLoadUnknownSection, s.at, "section code %u names no element type", s.code);
    const DirectoryEntry &e = ld.directory[type];
    if (e.offset != s.at || e.code != s.code) {
        return Fail(ld, kLoadDirectory, s.at,
                    "section %u (type %d) is here, the directory has code %u at offset "
                    "%ld for type %d",
                    s.code, type, e.code, static_cast<long>(e.offset), type);
    }
    if (type <= ld.last_type) {
        return Fail(ld, kLoadNotGeometry, s.at,
                    "section %u (type %d) after a section of type %d: type sections come in ascending "
                    "type order",
                    s.code, type, ld.last_type);
    }
    ld.last_type = type;
    ld.found[type] = true;
    ld.number[type] = s.number;
    const Layout layout = Layout_Of(type, ld.version);
    int32_t rc = Check_Records(ld, s, type, layout);
    if (rc != kLoadOk || layout.shape == Shape::kNone) return rc;
    if (GeoFile_Seek(&ld.f, s.Body()) != 0) return Fail(ld, kLoadShortRead, s.Body(), "cannot read");
    ReadHandler read = TypeHandlerRows[type].read;
    if (read != nullptr) {
        rc = read(&ld.f, ld.version, s.count);
    } else {
        return Fail(ld, kLoadRecords, s.at, "section %u: type %d has no reader", s.code, type);
    }
    if (rc != kLoadOk) {
        return Fail(ld, rc, s.at, "section %u (type %d): its %lu records could not be read", s.code, type,
                    static_cast<unsigned long>(s.count));
    }
    int64_t here = 0;
    GeoFile_Tell(&ld.f, &here);
    if (here != s.End()) {
        return Fail(ld, kLoadRecords, here, "section %u: its records end here, the section at %lld", s.code,
                    static_cast<long long>(s.End()));
    }
    return kLoadOk;
}

// Every record of a type with attributes names a block of the file; each
// model is placed by its parent, the model its block names, when that is an
// earlier model (a host may have written any value there: a model whose
// parent is none of the earlier ones is placed in the world).
int32_t Link_Records(const Load &ld) {
    const uint32_t blocks = TypeDescriptors[kTypeAttributes].count;
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (!Type_Has_Attributes(t) || !Type_Is_Registered(t)) continue;
        const uint32_t n = TypeDescriptors[t].count;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t attr_index = 0;  // the first field of every such record
            std::memcpy(&attr_index, Dbf_Get_Record(t, i), sizeof attr_index);
            if (attr_index >= blocks) {
                return Fail(ld, kLoadBadLink, ld.directory[t].offset,
                            "type %d record %lu names attribute block %lu; the file has %lu", t,
                            static_cast<unsigned long>(i), static_cast<unsigned long>(attr_index),
                            static_cast<unsigned long>(blocks));
            }
        }
    }
    const uint32_t models = TypeDescriptors[kTypeModel].count;
    for (uint32_t k = 0; k < models; ++k) {
        auto *r = static_cast<ModelRecord *>(Dbf_Get_Record(kTypeModel, k));
        const auto *block = static_cast<const ElementAttributes *>(
            Dbf_Get_Record(kTypeAttributes, static_cast<uint32_t>(r->attr_index)));
        const int32_t parent = block->model;
        const bool earlier = parent >= 0 && static_cast<uint32_t>(parent) < k;
        Model_Derive_Frames(r, earlier ? static_cast<const ModelRecord *>(
                                             Dbf_Get_Record(kTypeModel, static_cast<uint32_t>(parent)))
                                       : nullptr);
    }
    return kLoadOk;
}

// The save whose header is at `at`, read into the open load: its fixed
// sections, its type sections up to the end of the file or the header of
// the next save (*next), its directory against them, the links.
int32_t Load_Save(Load &ld, int64_t at, int64_t *next) {
    for (DirectoryEntry &e : ld.directory) e = DirectoryEntry{};
    std::memset(ld.found, 0, sizeof ld.found);
    std::memset(ld.number, 0, sizeof ld.number);
    ld.last_type = -1;
    Section header;
    int32_t rc = Read_Header(ld, at, &header);
    if (rc == kLoadOk) rc = Read_Fixed_Sections(ld, header.End(), &at);
    while (rc == kLoadOk && at < ld.size) {
        Section s;
        rc = Read_Section_Header(ld, at, &s);
        if (rc == kLoadOk && s.code == kHeaderCode) break;  // the next save
        if (rc == kLoadOk) rc = Read_Type_Section(ld, s);
        at = s.End();
    }
    *next = at;
    if (rc != kLoadOk) return rc;
    for (int t = 0; t < kTypeCount; ++t) {
        if (ld.directory[t].offset != -1 && !ld.found[t]) {
            return Fail(ld, kLoadDirectory, ld.directory[t].offset,
                        "the directory places a section of type %d here, where none starts", t);
        }
    }
    return Link_Records(ld);
}

// Opens path for reading; 0, 63 or 4.
int32_t Open_For_Reading(Load &ld) {
    if (File_Kind(ld.path) != FileKind::Regular) {
        return Fail(ld, kLoadCannotOpen, 0, "no regular file to read there");
    }
    const FileHandle fh = File_Open_Read(ld.path);
    if (fh == kNoFile) return Fail(ld, kLoadCannotOpen, 0, "the file cannot be opened for reading");
    if (!GeoFile_Attach(&ld.f, fh, false, 0, kReadBuffer, nullptr, 0)) {
        File_Close(fh);
        return Fail(ld, kLoadNoMemory, 0,
                    "no memory for the read buffer, or the file's size cannot be taken");
    }
    ld.size = ld.f.end;
    return kLoadOk;
}

Load g_load;

}  // namespace

int32_t Load_Geometry(const char *path) {
    const FpExportScope fp_scope;
    Load &ld = g_load;
    ld = Load{};
    ld.path = path != nullptr ? path : "(null)";
    if (path == nullptr) return Fail(ld, kLoadCannotOpen, 0, "no path");
    if (!Load_Can_Begin()) {
        return Fail(ld, kLoadNotEmpty, 0, "a load needs a database holding nothing but model 0");
    }
    int32_t rc = Open_For_Reading(ld);
    if (rc != kLoadOk) return rc;
    Load_Begin();
    // Every save of the file is read and checked; each one read whole gives
    // way to the next, and the last stays.
    int64_t at = 0;
    for (;;) {
        int64_t next = 0;
        rc = Load_Save(ld, at, &next);
        if (rc != kLoadOk || next >= ld.size) break;
        Load_Undo();
        Load_Begin();
        ++ld.saves;
        at = next;
    }
    if (rc == kLoadOk) {
        Load_Commit(ld.found, ld.number);
    } else {
        Load_Undo();
    }
    File_Close(GeoFile_Detach(&ld.f, nullptr));
    return rc;
}
