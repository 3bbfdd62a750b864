// geofmt.h -- decodes and checks geometry files, from the file format alone.
//
// This is the integrators' checker: it shares no code with the library that
// writes the files, so that a fault in one is not hidden by the same fault in
// the other. It never reads outside the file and never stops on bad input:
// whatever it cannot accept becomes a Problem (the byte offset where it was
// found and a sentence saying what is wrong).
//
// It reads the file through a Source, one section and one record at a time:
// a file on disk in chunks (File_Source), so that files of gigabytes are
// checked in a few megabytes, or an image in memory (Memory_Source). What it
// keeps while checking is small: the section headers, the directory, a bit
// per attribute record and a few words per model; the problems it finds.
//
// The file is little-endian: the integer fields b/c (1 byte), i (2), l (4),
// the IEEE 754 reals f (4) and d (8), and s, a length byte and that many
// bytes of text. docs/file-format.md gives every layout.
#ifndef GEOEXPORT_TOOLS_GEOFMT_GEOFMT_H
#define GEOEXPORT_TOOLS_GEOFMT_GEOFMT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace geofmt {

constexpr size_t kSectionHeaderBytes = 16;  // "illil": code, length, count, flag, number
constexpr int kDirectoryEntries = 256;
constexpr int kDirectoryEntryBytes = 6;  // "il": section code, offset

// A file that cannot be opened, read or written; what() says which and why.
class Io_Error : public std::runtime_error {
public:
    explicit Io_Error(const std::string &what) : std::runtime_error(what) {}
};

// The bytes of a file, read at any offset.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // The bytes from pos on: *avail of them, at least min(want, Size() - pos),
    // valid until the next call. REQUIRES: pos <= Size(). Throws Io_Error.
    virtual const uint8_t *Span(uint64_t pos, size_t want, size_t *avail) = 0;
};

// An image in memory (not copied: it must outlive the source).
class Memory_Source : public Source {
public:
    Memory_Source(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    const uint8_t *Span(uint64_t pos, size_t want, size_t *avail) override;

private:
    const uint8_t *data_;
    size_t size_;
};

// A file on disk, read in chunks into a window of a few megabytes: memory
// does not grow with the file. Throws Io_Error "cannot open PATH: REASON" when the
// file cannot be opened, "cannot read PATH: ..." when a read fails.
class File_Source : public Source {
public:
    explicit File_Source(const std::string &path);
    ~File_Source() override;
    File_Source(const File_Source &) = delete;
    File_Source &operator=(const File_Source &) = delete;
    uint64_t Size() const override { return size_; }
    const uint8_t *Span(uint64_t pos, size_t want, size_t *avail) override;

    static constexpr size_t kWindowBytes = 128u << 10;

private:
    [[noreturn]] void Fail(const char *why) const;
    std::string path_;
    std::FILE *file_ = nullptr;
    uint64_t size_ = 0;
    std::vector<uint8_t> window_;
    uint64_t start_ = 0;  // file offset of window_[0]
    size_t length_ = 0;   // bytes of the window that hold the file
    static constexpr uint64_t kUnknown = ~uint64_t{0};
    uint64_t position_ = kUnknown;  // of the stream, when known: no seek is needed there
};

// How bad a finding is. An error is a file that breaks the format: a
// reader cannot trust what follows it. A warning is a file that keeps the
// format but holds something a host rarely means: a reference to a record
// the file does not hold (the library stores references as given), a value
// that is NaN or infinite, an element never stamped (status 0, so that no
// renderer draws it), an attribute block that no element uses.
enum class Severity : uint8_t { kError, kWarning };

// "error" or "warning".
const char *Severity_Name(Severity s);

// Something wrong with the file, at a byte offset.
struct Problem {
    uint64_t offset;
    std::string message;
    Severity severity = Severity::kError;
    // The further problems of its kind that this one stands for, counted
    // but not listed: "and N more like ..." (see kMaxFindingsOfAKind).
    uint64_t more = 0;
};

// What Inspect looks for. kFormat: the structure and the cross-checks,
// references among them (as warnings); kFindings adds the warnings that
// read values: NaN and infinite reals, elements whose attribute status is
// 0, attribute blocks no element uses. Of each of these three kinds the
// first kMaxFindingsOfAKind are reported one by one, then one line counts
// the rest. So are the problems of any other kind (the same sentence but
// for its numbers): a file of a million broken sections is reported in
// what its first hundred of each kind take, and counted whole.
enum class Depth { kFormat, kFindings };
constexpr size_t kMaxFindingsOfAKind = 100;

// The number of errors and of warnings among problems, the counted ones
// included.
size_t Count(const std::vector<Problem> &problems, Severity severity);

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
    const char *name;  // static text
    Kind kind;
    uint64_t offset;               // of the field's first byte
    int64_t i = 0;                 // Int
    double r = 0.0;                // Real (f fields widened to double)
    std::string text;              // Text: the raw bytes of an s field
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

// A section's header, and what decoding its records found.
struct SectionHead {
    uint64_t offset = 0;  // of the 16-byte header
    uint16_t code = 0;
    uint32_t length = 0;  // bytes from offset + 6 to the section's end
    uint32_t count = 0;
    uint16_t flag = 0;
    uint32_t number = 0;
    uint64_t body = 0;       // first byte after the header
    uint64_t end = 0;        // offset + 6 + length, as declared (may pass the file's end)
    uint16_t version = 202;  // of the save it belongs to, as M * 100 + NN (2.02 when unknown)
    bool cut = false;        // the file ends before the declared end
    bool decoded = false;    // the records were decoded (a known layout, whole records)
    uint64_t found = 0;      // whole records decoded
};

struct Section : SectionHead {
    std::vector<Record> records;
};

// A whole file decoded in memory: for small files (tests, the fuzzer).
struct File {
    uint64_t size = 0;
    size_t saves = 0;  // as in an Outline
    std::vector<Section> sections;
    std::vector<Problem> problems;  // sorted by offset by Inspect

    // The first section with this code, or null.
    const Section *Find_Section(uint16_t code) const;
    // Nothing found at all, neither errors nor warnings.
    bool Valid() const { return problems.empty(); }
    size_t Errors() const { return Count(problems, Severity::kError); }
    size_t Warnings() const { return Count(problems, Severity::kWarning); }
};

// What checking a file found, without its records: the sections in file
// order and every problem, sorted by offset.
struct Outline {
    uint64_t size = 0;
    size_t saves = 0;  // the saves it holds: each begins with a header section (code 1)
    std::vector<SectionHead> sections;
    std::vector<Problem> problems;

    const SectionHead *Find_Section(uint16_t code) const;
    uint64_t Records() const;  // whole records in all sections
    // Nothing found at all, neither errors nor warnings.
    bool Valid() const { return problems.empty(); }
    size_t Errors() const { return Count(problems, Severity::kError); }
    size_t Warnings() const { return Count(problems, Severity::kWarning); }
};

// What the format says about an element type (0 to 255): a row of the
// table of records (records.def), which every list of types here comes from.
struct TypeInfo {
    int type;             // element type
    uint16_t code;        // its section code
    const char *tag;      // name tag, or "" for a type without one
    const char *name;     // plural noun: "points", "attributes", ...
    bool has_attributes;  // records begin with attr_index
    bool always;          // registered in every database
    const char *drawn;    // the class its elements are drawn as ("point", ...), or "" for none
    int order;            // its place in the tools' order of kinds (0: none)
    bool geometric;       // the library marks it geometric
    const char *group;    // the flags that register it: "always", "surface", "machining", "type80"
    bool has_members;     // its records hold a member list
};

// Every type a database can register, in ascending type number.
const std::vector<TypeInfo> &Types();
// The entry of an element type, or null for a type that is never registered.
const TypeInfo *Type_Info(int type);
// The section codes of the kinds the tools draw, in the order they draw
// them: points, segments, circles, arcs, splines, texts, dimensions.
const std::vector<uint16_t> &Drawn_Codes();
// The class a drawn kind's elements are drawn as ("point", "segment", ...),
// or null for a code no drawn kind has.
const char *Drawn_Class(uint16_t code);
// The section codes of the composites: the kinds not drawn themselves whose
// records list members, in the tools' order: groups, families, profiles.
const std::vector<uint16_t> &Composite_Codes();
// The fixed sections (header, section 40, the setup sections, the
// directory), in file order, with the count each announces.
struct FixedSection {
    uint16_t code;
    const char *name;
    uint32_t count;
};
const std::vector<FixedSection> &Fixed_Sections();
// The element type whose section has this code, or null (fixed sections too).
const TypeInfo *Type_Of_Code(uint16_t code);
// A short name of what a section with this code holds: "header",
// "directory", "points", ...; "unknown" when the code names nothing.
std::string Section_Name(uint16_t code);

// Checks a whole file, reading it one section at a time: the structural
// problems (sections cut short or overlapping, counts that differ from the
// records present, length prefixes that differ from the records they frame,
// unknown codes, wrong flags) and the cross-checks (the order of the
// sections, the directory against the sections found, reference lists,
// attribute indices, models and spline poles); with kFindings the warnings
// that read values too. Throws what the source throws.
Outline Inspect(Source &source, Depth depth = Depth::kFormat);

// The whole records of one section of an outline of this source, decoded one
// by one and handed to visit, in file order (the record is reused: copy what
// is kept). The section's problems are in the outline, not repeated here.
// Throws Io_Error when the records are not those the outline found (the
// file changed in between).
void Read_Records(Source &source, const SectionHead &section,
                  const std::function<void(const Record &)> &visit);

// An image in memory: the sections with their records and the structural
// problems only, in the order found.
File Decode(const uint8_t *data, size_t size);

// An image in memory: the sections with their records and every problem,
// sorted by offset, as Inspect(Source &) finds them.
File Inspect(const uint8_t *data, size_t size, Depth depth = Depth::kFormat);

// Layer n is bit 7 - (n mod 8) of byte n / 8 of the 32 layer bytes.
bool Layer_Set(const uint8_t layers[32], int n);

}  // namespace geofmt

#endif
