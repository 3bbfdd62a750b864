// framing.h -- the framing shared by every section and record writer and
// reader of the geometry file: section headers, record length prefixes,
// extents blocks and reference lists.
//
// Section header, 16 bytes ("illil"):
//   0  i  section code
//   2  l  length: bytes from offset 6 to the end of the section (patched)
//   6  l  count of records
//  10  i  framing flag: 1 when every record has a 2-byte length prefix (patched)
//  12  l  number: the type's next_number, 1 in the fixed sections
// Section lengths are written as 0 and patched once their extent is known:
// Section_Begin gives the position to patch and Section_End takes it. A
// record's 2-byte length prefix is known before the record is written and
// goes out with it (record_writer.h).
//
// Every operation returns 0 or a code: 61 a write came short or a position
// could not be taken or set; 62 a read came short; 4 no memory; 47 a
// reference names a section code that no registered type has.
#ifndef GEOEXPORT_FILEIO_FRAMING_H
#define GEOEXPORT_FILEIO_FRAMING_H

#include <cstdint>

#include "db/registry.h"
#include "fileio/binio.h"
#include "geom/extents.h"
#include "geoexport.h"

enum FileCode : int16_t {
    kFileOk = 0,
    kFileNoMemory = 4,
    kFileMissingRecord = 16,
    kFileUnknownSection = 47,
    kFileWriteFailed = 61,
    kFileShortRead = 62,
};

constexpr int kSectionHeaderBytes = 2 + 4 + 4 + 2 + 4;  // code, length, count, flag, number
constexpr int kDirectoryEntryBytes = 2 + 4;             // section code, offset
inline constexpr char kExtentsLetters[] = "ffffff";     // min x, y, z, max x, y, z
constexpr int kExtentsBytes = Bin_Letters_Size(kExtentsLetters);
inline constexpr char kRefEntryLetters[] = "il";  // section code, index
constexpr int kRefEntryBytes = Bin_Letters_Size(kRefEntryLetters);
constexpr int kCountBytes = Bin_Letters_Size("i");  // a member count
constexpr int kRecordPrefixBytes = 2;               // a framed record's length, which excludes itself
constexpr uint32_t kMaxRecordLength = 0xFFFF;       // a record's 16-bit length prefix

// The header section (1) starts with this text and the version written.
constexpr uint16_t kHeaderCode = 1;
inline constexpr char kFileTag[] = "GEOMETRY";
inline constexpr char kFileVersion[] = "2.02";

// The fixed sections before the directory, as the writer writes them and
// the loader checks them: the code, the record count, each record's letters
// and the bytes after the header.
struct FixedSection {
    uint16_t code;
    uint32_t count;
    const char *letters;  // of one record
    int64_t body;
};
constexpr FixedSection Fixed_Section(uint16_t code, uint32_t count, const char *letters) {
    return FixedSection{code, count, letters, int64_t{count} * Bin_Letters_Size(letters)};
}
inline constexpr char kSection40Letters[] = "i";           // 1
inline constexpr char kSetupUnitsLetters[] = "bfi";        // 0, 1.0, 6
inline constexpr char kSetupModeLetters[] = "i";           // 3
inline constexpr char kSetupLimitsLetters[] = "dddddd";    // -250.0, 250.0 on each axis
inline constexpr char kSetupToleranceLetters[] = "idddd";  // a code, three zeros, 0.002
constexpr FixedSection kSection40 = Fixed_Section(40, 1, kSection40Letters);
// All or none, in this order, when the save asks for them.
constexpr FixedSection kSetupSections[] = {
    Fixed_Section(123, 1, kSetupUnitsLetters),
    Fixed_Section(100, 1, kSetupModeLetters),
    Fixed_Section(122, 1, kSetupLimitsLetters),
    Fixed_Section(90, 5, kSetupToleranceLetters),
};
constexpr uint16_t kDirectoryCode = 2;
constexpr FixedSection kDirectorySection = Fixed_Section(kDirectoryCode, kTypeCount, "il");
static_assert(kDirectorySection.body == int64_t{kTypeCount} * kDirectoryEntryBytes,
              "the directory's entries");

// Where a section begun is: Section_End patches its length and its flag.
struct SectionMark {
    int64_t header = 0;  // the position of its 16-byte header
};
int16_t Section_Begin(GeoFile *f, uint16_t code, uint32_t count, uint32_t number, SectionMark *mark);
int16_t Section_End(GeoFile *f, SectionMark mark, int16_t flag);

// Where the directory's first entry is: each type section patches its entry.
struct DirectoryMark {
    int64_t first_entry = 0;
};
// Marks the current position as the directory's first entry.
int16_t Directory_Begin(GeoFile *f, DirectoryMark *mark);
// Patches the type's directory entry with the current position.
int16_t Directory_Patch(GeoFile *f, DirectoryMark mark, ElementType type);

// The section code written for a reference to type: 0 outside 0 to 255.
uint16_t Type_Section_Code(int32_t type);

// The extents block and the reference list, encoded at out (which has
// room) and returning the end of the bytes: the record writers encode them
// so, straight into the stream's buffer (record_writer.h).
inline uint8_t *Encode_Extents(uint8_t *out, const Extents &e) {
    return Bin_Encode(out, BIN_FORMAT(kExtentsLetters), e.min_x, e.min_y, e.min_z, e.max_x, e.max_y, e.max_z);
}
inline size_t RefList_Bytes(uint16_t n) { return kCountBytes + size_t{n} * kRefEntryBytes; }
inline uint8_t *Encode_Ref_Entries(uint8_t *out, uint16_t n, const ElementRef *entries) {
    for (uint16_t k = 0; k < n; ++k) {
        const uint16_t code = Type_Section_Code(static_cast<uint16_t>(entries[k].type));
        out = Bin_Encode(out, BIN_FORMAT(kRefEntryLetters), code, entries[k].index);
    }
    return out;
}
inline uint8_t *Encode_RefList(uint8_t *out, uint16_t n, const ElementRef *entries) {
    return Encode_Ref_Entries(Bin_Encode(out, BIN_FORMAT("i"), n), n, entries);
}

// The same two written to the stream at its position, for a writer that
// writes its fields one by one: the bytes of the encoders above.
int16_t Extents_Write(GeoFile *f, const Extents *e);
// n entries: the section code of each entry's type and its index.
int16_t RefList_Write(GeoFile *f, uint16_t n, const ElementRef *entries);

// Reads a record's length prefix; *end := where the record ends.
int16_t Record_Length_Read(GeoFile *f, int64_t *end);
int16_t Extents_Read(GeoFile *f, Extents *e);
// Reads a reference list into a new array (null when n is 0; tag "Resto
// Elems"), mapping codes back to types and shifting every index but -1 by
// the type's confirmed count. On failure nothing stays allocated.
int16_t RefList_Read(GeoFile *f, uint16_t *n, ElementRef **entries);

// The lowest registered type below TypeLimit with that section code, or -1.
ElementType Type_From_Code(uint16_t code);

// The rule of every member list read back (reference lists, a family's
// members): *type := the type whose section code a member names; 0, or 47
// when no type has it. A member's index is shifted by that type's confirmed
// count, unless it is -1, which names no record.
int16_t Member_Type_From_Code(uint16_t code, ElementType *type);
int32_t Member_Index_Rebased(ElementType type, int32_t index);

#endif
