// geofmt.h -- decodes and checks geometry files, from the file format alone.
//
// This is the integrators' checker: it shares no code with the library that
// writes the files, so that a fault in one is not hidden by the same fault in
// the other. It reads a whole file image from memory, never reads outside it
// and never stops on bad input: whatever it cannot accept becomes a Problem
// (the byte offset where it was found and a sentence saying what is wrong).
//
// The file is little-endian: the integer fields b/c (1 byte), i (2), l (4),
// the IEEE 754 reals f (4) and d (8), and s, a length byte and that many
// bytes of text. docs/file-format.md gives every layout.
#ifndef GEOFMT_GEOFMT_H
#define GEOFMT_GEOFMT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace geofmt {

constexpr size_t kSectionHeaderBytes = 16;  // "illil": code, length, count, flag, number
constexpr int kDirectoryEntries = 256;
constexpr int kDirectoryEntryBytes = 6;     // "il": section code, offset

// Something wrong with the file, at a byte offset.
struct Problem {
    uint64_t offset;
    std::string message;
};

// One entry of a reference list: a section code and a record index.
struct Ref {
    uint16_t code;
    int32_t index;
    uint64_t offset;  // of the entry's code field
};

// One decoded field of a record.
struct Field {
    enum class Kind { Int, Real, Text, Layers, Refs, Indices };
    Field(const char *field_name, Kind field_kind, uint64_t at)
        : name(field_name), kind(field_kind), offset(at) {}
    const char *name;   // static text
    Kind kind;
    uint64_t offset;    // of the field's first byte
    int64_t i = 0;      // Int
    double r = 0.0;     // Real (f fields widened to double)
    std::string text;   // Text: the raw bytes of an s field
    std::vector<int> layers;       // Layers: the numbers of the layers set
    std::vector<Ref> refs;         // Refs: a reference list
    std::vector<int32_t> indices;  // Indices: a family's member indices
    std::vector<uint64_t> index_offsets;
};

// One record of a section, as decoded.
struct Record {
    uint64_t offset = 0;  // first byte: the length prefix when there is one
    uint64_t size = 0;    // bytes decoded, prefix included
    int32_t prefix = -1;  // value of the 2-byte length prefix, -1 when none
    std::vector<Field> fields;

    const Field *Find(const char *name) const;
    // The named field's value; 0 (or empty) when the record has no such field.
    int64_t Int(const char *name) const;
    double Real(const char *name) const;
};

struct Section {
    uint64_t offset = 0;  // of the 16-byte header
    uint16_t code = 0;
    uint32_t length = 0;  // bytes from offset + 6 to the section's end
    uint32_t count = 0;
    uint16_t flag = 0;
    uint32_t number = 0;
    uint64_t body = 0;    // first byte after the header
    uint64_t end = 0;     // offset + 6 + length, as declared (may pass the file's end)
    bool cut = false;     // the file ends before the declared end
    bool decoded = false; // the records were decoded (a known layout, whole records)
    std::vector<Record> records;
};

struct File {
    uint64_t size = 0;
    std::vector<Section> sections;
    std::vector<Problem> problems;  // sorted by offset once Check has run

    // The first section with this code, or null.
    const Section *Find_Section(uint16_t code) const;
    bool Valid() const { return problems.empty(); }
};

// What the format says about an element type (0 to 255).
struct TypeInfo {
    int type;               // element type
    uint16_t code;          // its section code
    const char *tag;        // name tag, or "" for a type without one
    const char *name;       // plural noun: "points", "attributes", ...
    bool has_attributes;    // records begin with attr_index
    bool always;            // registered in every database
};

// The entry of an element type, or null for a type that is never registered.
const TypeInfo *Type_Info(int type);
// The element type whose section has this code, or null (fixed sections too).
const TypeInfo *Type_Of_Code(uint16_t code);
// A short name of what a section with this code holds: "header",
// "directory", "points", ...; "unknown" when the code names nothing.
std::string Section_Name(uint16_t code);

// Decodes the sections and their records and collects the structural
// problems: sections cut short or overlapping, counts that differ from the
// records present, length prefixes that differ from the records they frame,
// unknown codes, wrong flags.
File Decode(const uint8_t *data, size_t size);

// Adds the cross-checks: the order of the sections, the directory against
// the sections found, reference lists, attribute indices, models and spline
// poles. Sorts the problems by offset.
void Check(File &file);

// Decode, then Check.
File Inspect(const uint8_t *data, size_t size);

// Layer n is bit 7 - (n mod 8) of byte n / 8 of the 32 layer bytes.
bool Layer_Set(const uint8_t layers[32], int n);

}  // namespace geofmt

#endif
