// calls_fuzz.cpp -- libFuzzer target that reads its input as a sequence of
// calls to the 26 exports and runs them against the library in-process,
// under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
//
// Per input: the library is returned to its state at process start (stream
// closed, every table and the registry released, default attribute block
// zero), the calls are run, then a database is made to exist, everything is
// confirmed and saved to a file of a per-process temporary folder, and the
// file is checked with the tools' independent decoder (geofmt::Inspect).
// Then every file that a save reported as written during the input (saves
// in the sequence, raw streams closed after saves that all returned 0, and
// the last save) is loaded back with Load_Geometry into the emptied
// database: a refusal is a finding.
// Everything is released again at the end of the input, so that what the
// library loses shows as a leak of that input.
//
// Input format. Every read past the end of the input yields zero bytes, so
// every input decodes to something; multi-byte values are little-endian.
// The opcode enums and selectors are in calls_format.h.
//
//   op     one byte, modulo kOpCount: the export (or meta operation) to call
//   B      one byte (char arguments, flags)
//   D      a double: a selector byte (modulo 16): 0, -0, NaN, +inf, -inf,
//          DBL_MAX, -DBL_MAX, DBL_MIN, the smallest subnormal, 1e300,
//          -1e-300; or it is followed by its value: 8 raw bytes, a signed
//          byte, a signed 16-bit value / 64, a NaN's sign and payload byte,
//          a signed 16-bit value * 1000
//   I      a 32-bit integer: a selector byte (modulo 8): 0, -1, INT32_MIN,
//          INT32_MAX; or followed by a signed byte, 4 raw bytes, a byte
//          (0 to 255), a byte + 0x10000
//   T      a type: a byte below 0xE0 picks one of kPickTypes (modulo 15),
//          from 0xE0 on an I follows (cut to 16 bits)
//   X(t)   an index of type t: a byte s below 0xE0 picks a live element,
//          count-1 - s % count (0 when the type holds none: dangling);
//          from 0xE0 on an I follows
//   R      an element reference: a byte below 0xE0 picks a type of
//          kPickTypes, then X(type); from 0xE0 on, I type and I index
//   N      a member count: a byte below 0xE0 gives 0 to 8 (modulo 9); from
//          0xE0 on a hostile count: the export's largest, one more, 0xFFFF,
//          4096, 2 raw bytes, 1 to 8 with a null array, 0 with a null array,
//          4097. The members follow (R each, X(member type) for families)
//          when the export is to read them; a count above the documented
//          largest is refused without reading, and gets a one-entry buffer
//          and no members. Beyond a budget of members per input, a count
//          the export would read is cut to count % 9.
//   P      a model: a byte s below 0xE0 picks s % (models + 1) - 1 (so 0 is
//          -1, no model); from 0xE0 on an I follows
//   S      a string (byte modulo 8): null; 1 to 3: a length byte (modulo
//          64) and that many bytes (a 0 becomes '.'); 255, 256, 300 + B or
//          70000 characters
//   V      three doubles, or (byte modulo 8 == 7) a null pointer; else 3 D
//   M3     an orientation (byte modulo 4): identity, 9 D, a turn about X by
//          one D, null
//   M4     a matrix (byte modulo 4): identity, 16 D, identity moved by 3 D,
//          null
//
//   new_zarn_db I | close_zarn_db | DB_Init_Default_Attrib | DB_Set_Pen I I |
//   DB_Set_Layer I | DB_Set_Model P | DB_Build_Attrib T X |
//   DB_Get_Element_Attribute T X edit: a byte (modulo 8) then its data:
//     none, model P, 12 name bytes, 4 flag bytes, 32 layer bytes, colour and
//     pen bytes, 8 bytes of group_links, user_word, user_long, all 72 bytes |
//   DB_Confirm_All_Tmp | db_mark T | DB_Create_Model_Tmp M4 P |
//   Mat4_Set_Ident: a byte (modulo 8 == 7: NULL), else 16 D (the matrix's
//     previous contents) |
//   DB_Create_Point_Tmp 3 D | DB_Create_Segment_Tmp 6 D |
//   DB_Create_Circle_3d_Tmp 7 D | DB_Create_Arc_3d_Tmp 4 D M3 D D B |
//   DB_Create_Text_Tmp V V V S D |
//   DB_Create_Dimension_Tmp B B N 13 D B | DB_Create_Profile_Tmp B N 12 D B B |
//   DB_Create_Family_Tmp T N | DB_Create_Group_Tmp N |
//   db_Create_Pole_C_Tmp V run: a byte below 0xE0 makes one pole; from 0xE0
//     on 4096, 4097, 16 * B or 3 poles, the k-th moved by (k, k % 3, 0) |
//   db_Create_C_Spline_Tmp B nb first I attributes: nb is a byte below 0xE0
//     for 3 + s % 8, else 4096, 4097, 2 or an I; first a byte below 0xE0 for
//     the last nb poles, else an I; attributes (byte modulo 4): the block of
//     T X (as DB_Get_Element_Attribute returns it), a local block with 12
//     name bytes and model P, null, a copy of the default block |
//   open_geo path (byte modulo 5: a file of the folder, null, "", a file in
//     a missing folder, the folder itself) | Save_Geometry S S I B |
//   close_geo |
//   save now S S I B: open_geo of a fresh file, Save_Geometry, close_geo,
//     and the file checked as at the end |
//   reopen I: close_zarn_db, new_zarn_db |
//   fault B B: the heap beneath the allocator fails after B successes (once,
//     or from then on with the second byte's bit 0), until the next
//     new_zarn_db, file check or fault operation
//
// At most kMaxOps operations run per input.
//
// Oracles. The fuzzer keeps its own account of what exists: the count and
// confirmed count of every type, each attribute block's model field, the
// members of every composite, the default block and the stream.
//   - Every result is in its export's documented set, and where the account
//     fixes it, equal to it: a creator returns the next index or -1 exactly
//     when its documented refusals say so (-1 is also accepted when the
//     heap was made to fail during the call); db_mark is the count;
//     DB_Get_Element_Attribute is null exactly for a missing element or a
//     type without attributes; DB_Build_Attrib leaves the default block and
//     the type's tag and latest number; Save_Geometry is 0 on an open
//     stream unless a program text is longer than 255 bytes (then 61), and
//     61 with no stream; close_geo is 0 with a stream open, else -1.
//   - A file that Save_Geometry wrote with result 0 holds no structural
//     problem (framing, lengths, counts, directory, order, attribute and
//     pole indices): any problem that is not one of the findings below.
//   - The findings the library legitimately writes: a member reference to
//     an element that is not in the file ("... refers to ..."), and a model
//     field naming no model or a model not before the one it belongs to.
//     A member of a type without a section code is refused at creation, so
//     a file never holds a member code that no type has.
//     Their numbers must equal what the account predicts; so a sequence of
//     only valid references and models gives a file without any problem.
//     A save before any new_zarn_db also gets its directory entries of
//     code 0 flagged; nothing else.
//   - Every file saved with 0 while a registry existed loads back with 0
//     (a save before the first new_zarn_db has no database to load into,
//     and its directory holds code 0 for every type: it is not loaded).
// A violation prints what it was, and the file's problems, and aborts, so
// that libFuzzer keeps the input. CALLS_FUZZ_TRACE=1 prints every call as
// it runs (for describing a reproducer in words).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "calls_format.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/element_types.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "geofmt.h"

using namespace callsfuzz;

namespace {

constexpr int kMaxOps = 2000;
constexpr size_t kMemberBudget = size_t{1} << 18;  // member entries per input
constexpr int kMaxPoles = 4096;                    // poles a spline may have

bool g_trace = false;
std::string g_dir;  // the per-process temporary folder

void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *format, ...) {
    if (!g_trace) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

[[noreturn]] void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Fail(const char *format, ...) {
    std::fputs("calls_fuzz: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n(run the input again with CALLS_FUZZ_TRACE=1 to see the calls)\n", stderr);
    std::abort();
}

// ---- The input ------------------------------------------------------------

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() {
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | U8() << 8);
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | static_cast<uint32_t>(U16()) << 16;
    }
    uint64_t U64() {
        const uint64_t lo = U32();
        return lo | static_cast<uint64_t>(U32()) << 32;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

double Bits_To_Double(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double Read_Double(Input &in) {
    switch (in.U8() % kDoubleSelectors) {
        case kDZero:
            return 0.0;
        case kDNegZero:
            return -0.0;
        case kDNaN:
            return std::numeric_limits<double>::quiet_NaN();
        case kDInf:
            return std::numeric_limits<double>::infinity();
        case kDNegInf:
            return -std::numeric_limits<double>::infinity();
        case kDMax:
            return std::numeric_limits<double>::max();
        case kDNegMax:
            return -std::numeric_limits<double>::max();
        case kDMin:
            return std::numeric_limits<double>::min();
        case kDDenorm:
            return std::numeric_limits<double>::denorm_min();
        case kDHuge:
            return 1e300;
        case kDTinyNeg:
            return -1e-300;
        case kDRaw:
            return Bits_To_Double(in.U64());
        case kDInt8:
            return static_cast<int8_t>(in.U8());
        case kDFrac:
            return static_cast<int16_t>(in.U16()) / 64.0;
        case kDNaNPayload: {
            const uint8_t b = in.U8();
            const uint64_t sign = static_cast<uint64_t>(b >> 7) << 63;
            return Bits_To_Double(sign | 0x7FF0000000000000ull | (b & 0x7Fu) | 1u);
        }
        default:
            return static_cast<int16_t>(in.U16()) * 1000.0;
    }
}

int32_t Read_Int(Input &in) {
    switch (in.U8() % kIntSelectors) {
        case kIZero:
            return 0;
        case kIMinusOne:
            return -1;
        case kIMin:
            return std::numeric_limits<int32_t>::min();
        case kIMax:
            return std::numeric_limits<int32_t>::max();
        case kIInt8:
            return static_cast<int8_t>(in.U8());
        case kIRaw:
            return static_cast<int32_t>(in.U32());
        case kIByte:
            return in.U8();
        default:
            return 0x10000 + in.U8();
    }
}

std::string Read_String_Bytes(Input &in, size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        const char c = static_cast<char>(in.U8());
        s.push_back(c == '\0' ? '.' : c);
    }
    return s;
}

// A string argument: has_value false for a null pointer.
struct Text {
    bool has_value = false;
    std::string value;
    const char *Ptr() const { return has_value ? value.c_str() : nullptr; }
    size_t Length() const { return has_value ? value.size() : 0; }
    std::string Shown() const {
        if (!has_value) return "NULL";
        if (value.size() > 40)
            return "\"" + value.substr(0, 20) + "...\" (" + std::to_string(value.size()) + " bytes)";
        return "\"" + value + "\"";
    }
};

Text Read_Text(Input &in) {
    Text t;
    const uint8_t sel = in.U8() % 8;
    t.has_value = sel != kSNull;
    switch (sel) {
        case kSNull:
            break;
        case kS255:
            t.value.assign(255, 'a');
            break;
        case kS256:
            t.value.assign(256, 'b');
            break;
        case kS300:
            t.value.assign(300 + size_t{in.U8()}, 'c');
            break;
        case kS70000:
            t.value.assign(70000, 'd');
            break;
        default:
            t.value = Read_String_Bytes(in, in.U8() % 64u);
            break;
    }
    return t;
}

// ---- The fuzzer's account of the library's state ---------------------------

enum class Stream { Closed, Open };

// The members of one composite record: their types (low 16 bits) and indices.
struct Members {
    std::vector<ElementRef> refs;
    int32_t family_type = -1;  // a family's one member type, members or none
};

struct Account {
    bool registry = false;  // the first new_zarn_db of the input has run
    int32_t flags = 0;      // the flags of that call, which chose the registered types
    bool database = false;  // between new_zarn_db and close_zarn_db
    uint32_t count[kTypeCount] = {};
    uint32_t confirmed[kTypeCount] = {};
    std::vector<uint32_t> attr_of[kTypeCount];  // element index -> attribute index
    std::vector<int32_t> block_model;           // attribute index -> model field
    std::vector<Members> members[kTypeCount];   // composites: 11, 15, 20, 21
    bool models_unknown = false;                // a failed creation may have left a block written
    ElementAttributes defaults{};
    Stream stream = Stream::Closed;
    size_t member_budget = kMemberBudget;

    void Reset() { *this = Account{}; }

    void Close_Database() {
        for (int t = 0; t < kTypeCount; ++t) {
            count[t] = confirmed[t] = 0;
            attr_of[t].clear();
            members[t].clear();
        }
        block_model.clear();
        models_unknown = false;
        database = false;
    }

    void Confirm() {
        for (int t = 0; t < kTypeCount; ++t) confirmed[t] = count[t];
    }

    // An element created at index count[type] with a fresh attribute block
    // whose model field is model.
    void Add_Element(int16_t type, int32_t model) {
        attr_of[type].push_back(count[kTypeAttributes]);
        block_model.push_back(model);
        count[kTypeAttributes] += 1;
        count[type] += 1;
    }

    bool Exists(int32_t type, int32_t index) const {
        return Type_In_Range(type) && index >= 0 && static_cast<uint32_t>(index) < count[type];
    }
};

// The name tag of each type with a creator and attributes; null for the rest.
const char *Tag_Of(int32_t type) {
    switch (type) {
        case kTypePoint:
            return "PT";
        case kTypeSegment:
            return "SEG";
        case kTypeCircle:
            return "CIR";
        case kTypeArc:
            return "ARC";
        case kTypeSpline:
            return "SPL";
        case kTypeModel:
            return "REF";
        case kTypeProfile:
            return "PF";
        case kTypeText:
            return "TEXT";
        case kTypeDimension:
            return "DIM";
        case kTypeFamily:
            return "FAM";
        case kTypeGroup:
            return "GRP";
        default:
            return nullptr;
    }
}

// Types with attributes other than these never hold elements.
bool Has_Attributes(int32_t type) { return Tag_Of(type) != nullptr; }

Account g_account;

// Whether the registry holds type (its low 16 bits): the types of every
// database, the surface types with flags 2, the machining types with flags
// 4 or 8, and type 80 with flags 8. Only these have section codes, so only
// these can be members of a composite.
bool Registered(int32_t type) {
    if (!g_account.registry) return false;
    const int16_t t = static_cast<int16_t>(type);
    static const int16_t base[] = {30, 0, 1, 2, 4, 3, 63, 13, 15, 14, 36, 11, 10, 8, 20, 21, 64, 5, 31};
    static const int16_t machining[] = {59, 40, 41, 51, 42, 43, 44, 45, 46, 47, 54, 48, 49, 50, 52, 53, 55};
    for (int16_t b : base) {
        if (t == b) return true;
    }
    const int32_t f = g_account.flags;
    if ((f & 2) != 0 && (t == 6 || t == 32)) return true;
    if ((f & 12) != 0) {
        for (int16_t m : machining) {
            if (t == m) return true;
        }
    }
    return (f & 8) != 0 && t == 80;
}

uint32_t Count_Of(int32_t type) { return Type_In_Range(type) ? g_account.count[type] : 0; }

int16_t Read_Type(Input &in) {
    const uint8_t s = in.U8();
    if (s < kPick) return kPickTypes[s % kPickTypeCount];
    return static_cast<int16_t>(Read_Int(in));
}

int32_t Read_Index(Input &in, int32_t type) {
    const uint8_t s = in.U8();
    if (s < kPick) {
        const uint32_t n = Count_Of(type);
        return n == 0 ? 0 : static_cast<int32_t>(n - 1 - s % n);
    }
    return Read_Int(in);
}

ElementRef Read_Ref(Input &in) {
    const uint8_t s = in.U8();
    ElementRef r;
    if (s < kPick) {
        r.type = kPickTypes[s % kPickTypeCount];
        r.index = Read_Index(in, r.type);
    } else {
        r.type = Read_Int(in);
        r.index = Read_Int(in);
    }
    return r;
}

int32_t Read_Model(Input &in) {
    const uint8_t s = in.U8();
    if (s < kPick) return static_cast<int32_t>(s % (g_account.count[kTypeModel] + 1)) - 1;
    return Read_Int(in);
}

// A member count and whether the array is null.
struct Count {
    uint32_t nb = 0;
    bool null_array = false;
};

Count Read_Count(Input &in, uint16_t largest) {
    const uint8_t s = in.U8();
    Count c;
    if (s < kPick) {
        c.nb = s % 9u;
        return c;
    }
    switch ((s - kPick) % 8) {
        case kNMax:
            c.nb = largest;
            break;
        case kNMaxPlus1:
            c.nb = largest + 1u;
            break;
        case kNAll:
            c.nb = 0xFFFF;
            break;
        case kN4096:
            c.nb = 4096;
            break;
        case kNRaw:
            c.nb = in.U16();
            break;
        case kNNullArray:
            c.nb = in.U8() % 8u + 1u;
            c.null_array = true;
            break;
        case kNZeroNull:
            c.nb = 0;
            c.null_array = true;
            break;
        default:
            c.nb = 4097;
            break;
    }
    return c;
}

// How many members the export reads: the count when it is accepted, and
// within the budget (else cut); none for a null array or a refused count.
uint32_t Members_To_Read(Count *c, uint16_t largest) {
    if (c->null_array || c->nb > largest) return 0;
    if (c->nb > g_account.member_budget) c->nb %= 9u;
    g_account.member_budget -= c->nb;
    return c->nb;
}

void Read_Vector(Input &in, double v[3]) {
    for (int k = 0; k < 3; ++k) v[k] = Read_Double(in);
}

// Three doubles, or null.
const double *Read_Vector_Or_Null(Input &in, double v[3]) {
    if (in.U8() % 8 == kVNull) return nullptr;
    Read_Vector(in, v);
    return v;
}

const double *Read_Orientation(Input &in, double m[9]) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
    switch (in.U8() % 4) {
        case kMIdentity:
            return m;
        case kMValues:
            for (int k = 0; k < 9; ++k) m[k] = Read_Double(in);
            return m;
        case kMTurned: {
            const double a = Read_Double(in);
            m[4] = std::cos(a);
            m[5] = -std::sin(a);
            m[7] = std::sin(a);
            m[8] = std::cos(a);
            return m;
        }
        default:
            return nullptr;
    }
}

const double *Read_Matrix(Input &in, double m[16]) {
    Mat4_Set_Ident(m);
    switch (in.U8() % 4) {
        case kMIdentity:
            return m;
        case kMValues:
            for (int k = 0; k < 16; ++k) m[k] = Read_Double(in);
            return m;
        case kMTurned:
            m[3] = Read_Double(in);
            m[7] = Read_Double(in);
            m[11] = Read_Double(in);
            return m;
        default:
            return nullptr;
    }
}

// ---- Checks of results ------------------------------------------------------

// Heap failures made on purpose, to tell whether a call met one.
class FaultWatch {
public:
    FaultWatch() : before_(Fault_Heap_Failures()) {}
    bool Hit() const { return Fault_Heap_Failures() != before_; }

private:
    long before_;
};

void Expect_Counts(const char *what, int16_t type) {
    const int32_t mark = db_mark(type);
    if (mark != static_cast<int32_t>(Count_Of(type))) {
        Fail("after %s: db_mark(%d) is %d, but %u elements of the type were created", what, type, mark,
             Count_Of(type));
    }
    const int32_t attrs = db_mark(kTypeAttributes);
    if (attrs != static_cast<int32_t>(g_account.count[kTypeAttributes])) {
        Fail("after %s: db_mark(30) is %d, but %u attribute blocks were reserved", what, attrs,
             g_account.count[kTypeAttributes]);
    }
}

// A creator's result: the next index when accepted, -1 when refused; -1 is
// also accepted when the heap failed during the call. True when created.
bool Expect_Created(const char *what, int16_t type, int32_t got, bool accepted, const FaultWatch &fault) {
    const int32_t want = accepted ? static_cast<int32_t>(g_account.count[type]) : -1;
    Trace("  -> %d", got);
    if (got != want && !(fault.Hit() && got == -1)) {
        Fail("%s returned %d, expected %d (%s)", what, got, want,
             accepted ? "the next index" : "a documented refusal");
    }
    return got >= 0;
}

// The block DB_Get_Element_Attribute hands out: null exactly when the
// element is missing or its type has no attributes; its model field as the
// account says.
ElementAttributes *Checked_Block(int16_t type, int32_t index) {
    ElementAttributes *block = DB_Get_Element_Attribute(type, index);
    const bool exists = Has_Attributes(type) && g_account.Exists(type, index);
    if ((block != nullptr) != exists) {
        Fail("DB_Get_Element_Attribute(%d, %d) returned %s, but the element %s", type, index,
             block != nullptr ? "a block" : "NULL",
             exists ? "exists" : "does not exist or has no attributes");
    }
    if (block != nullptr && !g_account.models_unknown) {
        const int32_t want = g_account.block_model[g_account.attr_of[type][static_cast<size_t>(index)]];
        if (block->model != want) {
            Fail("the block of element (%d, %d) has model %d, expected %d", type, index, block->model, want);
        }
    }
    return block;
}

// ---- The file check ---------------------------------------------------------

enum class Finding { Reference, Model, DirectoryCode, Other, Drawing };

// The checker's findings that the library can legitimately write, told by
// their sentences; anything else counts as structural.
Finding Classify(const std::string &m) {
    const auto starts = [&m](const char *p) { return m.compare(0, std::strlen(p), p) == 0; };
    const auto has = [&m](const char *p) { return m.find(p) != std::string::npos; };
    if (has(" refers to ")) return Finding::Reference;
    if (starts("attribute record ") && has(": model ")) return Finding::Model;
    if (starts("model ") && has(": parent model ")) return Finding::Model;
    if (starts("directory entry ") && has(": code 0, expected ")) return Finding::DirectoryCode;
    if (starts("splines record ") && has(" poles draw nothing"))
        return Finding::Drawing;  // 3 poles: accepted
    return Finding::Other;
}

// A reference of a confirmed record that the file cannot resolve. Its type
// is registered: the creators refuse any other.
bool Dangling(int32_t type, int32_t index) {
    const int16_t t = static_cast<int16_t>(type);
    if (index == -1) return false;  // names no record
    return !Type_In_Range(t) || index < 0 || static_cast<uint32_t>(index) >= g_account.confirmed[t];
}

struct Predicted {
    size_t references = 0;
    size_t models = 0;
};

Predicted Predict() {
    const Account &a = g_account;
    Predicted p;
    for (int16_t t : {kTypeProfile, kTypeDimension, kTypeFamily, kTypeGroup}) {
        for (uint32_t i = 0; i < a.confirmed[t]; ++i) {
            const Members &m = a.members[t][i];
            for (const ElementRef &r : m.refs) p.references += Dangling(r.type, r.index) ? 1 : 0;
        }
    }
    const uint32_t models = a.confirmed[kTypeModel];
    for (uint32_t k = 0; k < a.confirmed[kTypeAttributes]; ++k) {
        const int32_t m = a.block_model[k];
        if (m != -1 && (m < 0 || static_cast<uint32_t>(m) >= models)) ++p.models;
    }
    for (uint32_t j = 0; j < models; ++j) {
        const int32_t parent = a.block_model[a.attr_of[kTypeModel][j]];
        if (parent != -1 && parent >= static_cast<int32_t>(j)) ++p.models;
    }
    return p;
}

std::vector<uint8_t> Read_File(const std::string &path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    std::vector<uint8_t> bytes(ec ? 0 : static_cast<size_t>(size));
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) Fail("cannot read back %s", path.c_str());
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) Fail("read %zu of the %zu bytes of %s", got, bytes.size(), path.c_str());
    return bytes;
}

void Print_Problems(const geofmt::File &file) {
    size_t shown = 0;
    for (const geofmt::Problem &p : file.problems) {
        if (++shown > 40) {
            std::fprintf(stderr, "  ... %zu problems in all\n", file.problems.size());
            break;
        }
        std::fprintf(stderr, "  offset %llu: %s\n", static_cast<unsigned long long>(p.offset),
                     p.message.c_str());
    }
}

void Check_File(const std::string &path, const char *when) {
    const std::vector<uint8_t> bytes = Read_File(path);
    const geofmt::File file = geofmt::Inspect(bytes.data(), bytes.size());
    size_t references = 0, models = 0, directory = 0, other = 0, drawing = 0;
    for (const geofmt::Problem &p : file.problems) {
        // A line past the first findings of a kind stands for more of them.
        const size_t n = 1 + static_cast<size_t>(p.more);
        switch (Classify(p.message)) {
            case Finding::Reference:
                references += n;
                break;
            case Finding::Model:
                models += n;
                break;
            case Finding::DirectoryCode:
                directory += n;
                break;
            case Finding::Other:
                other += n;
                break;
            case Finding::Drawing:
                ++drawing;
                break;
        }
    }
    const Predicted want = Predict();
    Trace(
        "  file %s: %zu bytes, %zu problems (predicted: %zu references, %zu "
        "models)",
        when, bytes.size(), file.problems.size(), want.references, want.models);
    const auto fail = [&](const char *what) {
        std::fprintf(stderr, "calls_fuzz: the file of the %s, saved with result 0, %s\n", when, what);
        std::fprintf(stderr,
                     "  found %zu reference findings (predicted %zu), %zu model findings "
                     "(predicted %zu%s), "
                     "%zu directory-code findings, %zu structural problems\n",
                     references, want.references, models, want.models,
                     g_account.models_unknown ? ", not exact after a failed allocation" : "", directory,
                     other);
        Print_Problems(file);
        Fail("file check failed");
    };
    if (other != 0) fail("has structural problems");
    if (directory != 0 && g_account.registry)
        fail("has directory entries of code 0 although the registry exists");
    if (references != want.references) fail("has another number of dangling references than the calls made");
    if (!g_account.models_unknown && models != want.models) {
        fail("has another number of model findings than the calls made");
    }
    // Only valid references and models: nothing at all to find but the
    // splines of 3 poles, which draw nothing.
    if (g_account.registry && !g_account.models_unknown && want.references == 0 && want.models == 0 &&
        file.problems.size() != drawing) {
        fail("is not valid although every call used valid references");
    }
}

// ---- Loading back -------------------------------------------------------------

// The files that saves reported as written during the input, each under a
// name of its own, to be loaded back once the calls are done (the registry
// stays the same for the whole input, and a load needs an emptied database).
std::vector<std::string> g_kept;

// A raw stream (open_geo of the folder's raw.geo, then any saves): its file
// is kept for loading when the stream was opened fresh and at least one
// save went into it, each returning 0 with a registry present.
struct RawStream {
    bool fresh = false;
    int saves = 0;
    bool all_written = true;
    bool Loadable() const { return fresh && saves > 0 && all_written; }
};
RawStream g_raw;

std::string Raw_Path() { return g_dir + "/raw.geo"; }

// Moves the file at path to a name of its own and keeps it for loading. An
// open stream may still write into it: it follows the file.
void Keep_For_Loading(const std::string &path, const char *what) {
    const std::string kept = g_dir + "/kept-" + std::to_string(g_kept.size()) + ".geo";
    if (std::rename(path.c_str(), kept.c_str()) != 0)
        Fail("cannot keep the file of %s (%s)", what, path.c_str());
    Trace("  kept %s for loading: %s", what, kept.c_str());
    g_kept.push_back(kept);
}

// The raw stream is about to be closed (by close_geo, or by an open_geo
// that closes it first): its file is kept when it is loadable.
void Raw_Stream_Closing() {
    if (g_account.stream == Stream::Open && g_raw.Loadable()) Keep_For_Loading(Raw_Path(), "a raw stream");
    g_raw = RawStream{};
}

// Empties the database and loads path back: a refusal is a finding.
void Load_Back(const std::string &path, const char *what) {
    Fault_Heap_Reset();
    close_zarn_db();
    const int32_t rc = Load_Geometry(path.c_str());
    Trace("  Load_Geometry(%s) of %s -> %d", path.c_str(), what, rc);
    if (rc != 0) {
        const std::vector<uint8_t> bytes = Read_File(path);
        const geofmt::File file = geofmt::Inspect(bytes.data(), bytes.size());
        std::fprintf(stderr, "calls_fuzz: the file of %s, saved with result 0 (%zu bytes, %zu findings):\n",
                     what, bytes.size(), file.problems.size());
        Print_Problems(file);
        Fail("Load_Geometry refused the file of %s with %d (TRACE=file names where)", what, rc);
    }
}

// Whether two saves of the same database wrote the same bytes but the time.
// open_geo of a fresh file, Save_Geometry, close_geo, and the file checked.
void Save_And_Check(const Text &name, const Text &version, int32_t date, int32_t setup, const char *when,
                    bool keep = true) {
    Fault_Heap_Reset();
    const std::string path = g_dir + "/saved.geo";
    std::remove(path.c_str());  // a failed save leaves the earlier file
    Raw_Stream_Closing();       // open_geo closes it
    if (open_geo(path.c_str()) == nullptr) Fail("open_geo(%s) failed in the temporary folder", path.c_str());
    g_account.stream = Stream::Open;
    const int32_t rc = Save_Geometry(0, name.Ptr(), version.Ptr(), date, setup);
    const int32_t closed = close_geo();
    g_account.stream = Stream::Closed;
    Trace("  save (%s): Save_Geometry(0, %s, %s, %d, %d) -> %d, close_geo -> %d", when, name.Shown().c_str(),
          version.Shown().c_str(), date, setup, rc, closed);
    const bool too_long = name.Length() > 255 || version.Length() > 255;
    const int32_t want = too_long ? 61 : 0;
    if (rc != want) {
        Fail("Save_Geometry on a fresh stream returned %d, expected %d (%s)", rc, want,
             too_long ? "a program text over 255 bytes" : "nothing to refuse");
    }
    if (closed != 0) Fail("close_geo after a save returned %d", closed);
    if (rc != 0 && std::filesystem::exists(path)) Fail("a failed save left a file at %s", path.c_str());
    if (rc == 0) Check_File(path, when);
    if (rc == 0 && g_account.registry && keep) Keep_For_Loading(path, when);
}

// ---- The calls
// ----------------------------------------------------------------

std::string Path_Of(uint8_t sel, const char **path) {
    switch (sel % kPathSelectors) {
        case kPFile:
            return g_dir + "/raw.geo";
        case kPNull:
            *path = nullptr;
            return "NULL";
        case kPEmpty:
            return "";
        case kPMissingDir:
            return g_dir + "/missing/raw.geo";
        default:
            return g_dir;
    }
}

void New_Database(int32_t flags) {
    // The registry is built here: a heap failure would end the process.
    Fault_Heap_Reset();
    const int32_t rc = new_zarn_db(flags);
    Trace("new_zarn_db(%d) -> %d", flags, rc);
    if (rc != 0) Fail("new_zarn_db returned %d", rc);
    Account &a = g_account;
    if (!a.registry) {
        a.registry = true;
        a.flags = flags;
        a.Add_Element(kTypeModel, -1);  // the identity model 0, confirmed
        a.Confirm();
    }
    a.database = true;
    Expect_Counts("new_zarn_db", kTypeModel);
}

void Close_Database() {
    close_zarn_db();
    Trace("close_zarn_db()");
    g_account.Close_Database();
    Expect_Counts("close_zarn_db", kTypeModel);
}

void Set_Block_Model(int16_t type, int32_t index, int32_t model) {
    g_account.block_model[g_account.attr_of[type][static_cast<size_t>(index)]] = model;
}

void Build_Attrib(Input &in) {
    const int16_t type = Read_Type(in);
    const int32_t index = Read_Index(in, type);
    DB_Build_Attrib(type, index);
    Trace("DB_Build_Attrib(%d, %d)", type, index);
    Account &a = g_account;
    if (!Has_Attributes(type) || !a.Exists(type, index)) {
        Checked_Block(type, index);  // still missing
        return;
    }
    Set_Block_Model(type, index, a.defaults.model);
    const ElementAttributes *block = Checked_Block(type, index);
    // The default block, named with the tag and the type's latest number.
    char name[12] = {};
    std::snprintf(name, sizeof name, "%s%u", Tag_Of(type), a.count[type]);
    if (std::strncmp(block->name, name, sizeof name) != 0) {
        Fail("DB_Build_Attrib(%d, %d) named the element \"%.12s\", expected \"%s\"", type, index, block->name,
             name);
    }
    const size_t after = std::strlen(name) + 1;
    const auto *got = reinterpret_cast<const uint8_t *>(block);
    const auto *want = reinterpret_cast<const uint8_t *>(&a.defaults);
    if (std::memcmp(got + after, want + after, sizeof(ElementAttributes) - after) != 0) {
        Fail(
            "DB_Build_Attrib(%d, %d): the block differs from the default block "
            "beyond its name",
            type, index);
    }
}

void Get_Attrib(Input &in) {
    const int16_t type = Read_Type(in);
    const int32_t index = Read_Index(in, type);
    ElementAttributes *block = Checked_Block(type, index);
    const uint8_t edit = in.U8() % 8;
    Trace("DB_Get_Element_Attribute(%d, %d) -> %s, edit %u", type, index, block != nullptr ? "block" : "NULL",
          edit);
    // The data of the edit is read even when there is no block to edit.
    ElementAttributes e = block != nullptr ? *block : ElementAttributes{};
    switch (edit) {
        case kENone:
            break;
        case kEModel:
            e.model = Read_Model(in);
            break;
        case kEName:
            for (char &c : e.name) c = static_cast<char>(in.U8());
            break;
        case kEFlags:
            e.attr_flags = in.U32();
            break;
        case kELayers:
            for (uint8_t &l : e.layers) l = in.U8();
            break;
        case kEPen:
            e.colour = in.U8();
            e.pen = in.U8();
            break;
        case kEUser:
            e.group_links = static_cast<int16_t>(in.U16());
            e.user_word = in.U16();
            e.user_long = static_cast<int32_t>(in.U32());
            break;
        default: {
            uint8_t raw[sizeof e];
            for (uint8_t &b : raw) b = in.U8();
            std::memcpy(&e, raw, sizeof e);
            break;
        }
    }
    if (block == nullptr || edit == kENone) return;
    *block = e;  // the host writes its block directly
    Trace("  the host wrote the block; its model is now %d", e.model);
    Set_Block_Model(type, index, e.model);
}

void Create_Model(Input &in) {
    double m[16];
    const double *mat = Read_Matrix(in, m);
    const int32_t parent = Read_Model(in);
    const FaultWatch fault;
    const int32_t got = DB_Create_Model_Tmp(mat, parent);
    Trace("DB_Create_Model_Tmp(%s, %d)", mat != nullptr ? "matrix" : "NULL", parent);
    Account &a = g_account;
    const bool accepted = a.registry && mat != nullptr && parent >= -1 &&
                          (parent == -1 || static_cast<uint32_t>(parent) < a.count[kTypeModel]);
    if (Expect_Created("DB_Create_Model_Tmp", kTypeModel, got, accepted, fault)) {
        a.Add_Element(kTypeModel, parent);
    } else if (fault.Hit()) {
        a.models_unknown = true;  // the reserved block may hold the parent now
    }
    Expect_Counts("DB_Create_Model_Tmp", kTypeModel);
}

void Mat_Ident(Input &in) {
    if (in.U8() % 8 == kVNull) {
        const double *r = Mat4_Set_Ident(nullptr);
        Trace("Mat4_Set_Ident(NULL)");
        if (r != nullptr) Fail("Mat4_Set_Ident(NULL) did not return NULL");
        return;
    }
    double m[16];
    for (double &v : m) v = Read_Double(in);
    const double *r = Mat4_Set_Ident(m);
    Trace("Mat4_Set_Ident(m)");
    if (r != m) Fail("Mat4_Set_Ident did not return its argument");
    for (int k = 0; k < 16; ++k) {
        const double want = k % 5 == 0 ? 1.0 : 0.0;
        if (std::memcmp(&m[k], &want, sizeof want) != 0) Fail("Mat4_Set_Ident left m[%d] = %g", k, m[k]);
    }
}

// A plain element with a fresh zero block (model 0 until built).
void Created_Plain(const char *what, int16_t type, int32_t got, bool accepted, const FaultWatch &fault) {
    if (Expect_Created(what, type, got, accepted && g_account.registry, fault))
        g_account.Add_Element(type, 0);
    Expect_Counts(what, type);
}

void Point(Input &in) {
    double v[3];
    Read_Vector(in, v);
    const FaultWatch fault;
    const int32_t got = DB_Create_Point_Tmp(v[0], v[1], v[2]);
    Trace("DB_Create_Point_Tmp(%.17g, %.17g, %.17g)", v[0], v[1], v[2]);
    Created_Plain("DB_Create_Point_Tmp", kTypePoint, got, true, fault);
}

void Segment(Input &in) {
    double v[6];
    for (double &x : v) x = Read_Double(in);
    const FaultWatch fault;
    const int32_t got = DB_Create_Segment_Tmp(v[0], v[1], v[2], v[3], v[4], v[5]);
    Trace("DB_Create_Segment_Tmp(%.17g, %.17g, %.17g, %.17g, %.17g, %.17g)", v[0], v[1], v[2], v[3], v[4],
          v[5]);
    Created_Plain("DB_Create_Segment_Tmp", kTypeSegment, got, true, fault);
}

void Circle(Input &in) {
    double v[7];
    for (double &x : v) x = Read_Double(in);
    const FaultWatch fault;
    const int32_t got = DB_Create_Circle_3d_Tmp(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    Trace(
        "DB_Create_Circle_3d_Tmp(%.17g, %.17g, %.17g, r %.17g, %.17g, %.17g, "
        "%.17g)",
        v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    Created_Plain("DB_Create_Circle_3d_Tmp", kTypeCircle, got, true, fault);
}

void Arc(Input &in) {
    double v[4];
    for (double &x : v) x = Read_Double(in);
    double m[9];
    const double *orientation = Read_Orientation(in, m);
    const double a1 = Read_Double(in);
    const double a2 = Read_Double(in);
    const char flag = static_cast<char>(in.U8());
    const FaultWatch fault;
    const int32_t got = DB_Create_Arc_3d_Tmp(v[0], v[1], v[2], v[3], orientation, a1, a2, flag);
    Trace(
        "DB_Create_Arc_3d_Tmp(%.17g, %.17g, %.17g, r %.17g, %s, %.17g, %.17g, "
        "%d)",
        v[0], v[1], v[2], v[3], orientation != nullptr ? "orientation" : "NULL", a1, a2, flag);
    Created_Plain("DB_Create_Arc_3d_Tmp", kTypeArc, got, orientation != nullptr, fault);
}

void Create_Text(Input &in) {
    double p[3], x[3], y[3];
    const double *position = Read_Vector_Or_Null(in, p);
    const double *x_axis = Read_Vector_Or_Null(in, x);
    const double *y_axis = Read_Vector_Or_Null(in, y);
    const Text text = Read_Text(in);
    const double height = Read_Double(in);
    const FaultWatch fault;
    const int32_t got = DB_Create_Text_Tmp(position, x_axis, y_axis, text.Ptr(), height);
    Trace("DB_Create_Text_Tmp(%s, %s, %s, %s, %.17g)", position ? "position" : "NULL",
          x_axis ? "x_axis" : "NULL", y_axis ? "y_axis" : "NULL", text.Shown().c_str(), height);
    Created_Plain("DB_Create_Text_Tmp", kTypeText, got, position && x_axis && y_axis, fault);
}

// The members of a dimension, profile or group. valid_types is false when a
// member's type (its low 16 bits) is not registered, and so has no section
// code.
struct RefArray {
    std::vector<ElementRef> refs;
    const ElementRef *ptr = nullptr;
    bool valid_types = true;
};

RefArray Read_Refs(Input &in, Count *c, uint16_t largest) {
    RefArray a;
    const uint32_t n = Members_To_Read(c, largest);
    if (c->null_array) return a;
    a.refs.resize(n == 0 ? 1 : n, ElementRef{0, 0});  // never an empty (null) buffer
    for (uint32_t k = 0; k < n; ++k) {
        a.refs[k] = Read_Ref(in);
        a.valid_types = a.valid_types && Registered(a.refs[k].type);
    }
    a.ptr = a.refs.data();
    return a;
}

void Trace_Refs(const RefArray &a, uint32_t nb) {
    if (!g_trace || a.ptr == nullptr) return;
    for (uint32_t k = 0; k < nb && k < a.refs.size() && k < 16; ++k) {
        Trace("    member %u: (%d, %d)", k, a.refs[k].type, a.refs[k].index);
    }
    if (nb > 16) Trace("    ... %u members", nb);
}

// A composite created with nb members of refs: accepted by the documented
// rules; its members kept for the reference prediction.
void Created_Composite(const char *what, int16_t type, int32_t got, const Count &c, const RefArray &a,
                       uint16_t largest, const FaultWatch &fault) {
    const bool accepted =
        g_account.registry && c.nb <= largest && (c.nb == 0 || !c.null_array) && (c.nb == 0 || a.valid_types);
    if (Expect_Created(what, type, got, accepted, fault)) {
        Members m;
        for (uint32_t k = 0; k < c.nb; ++k) {
            m.refs.push_back(ElementRef{static_cast<int16_t>(a.refs[k].type), a.refs[k].index});
        }
        g_account.members[type].push_back(std::move(m));
        g_account.Add_Element(type, 0);
    }
    Expect_Counts(what, type);
}

void Dimension(Input &in) {
    const char kind = static_cast<char>(in.U8());
    const char is_extern = static_cast<char>(in.U8());
    Count c = Read_Count(in, kDimensionMaxMembers);
    const RefArray a = Read_Refs(in, &c, kDimensionMaxMembers);
    double g[13];
    for (double &x : g) x = Read_Double(in);
    const char decimals = static_cast<char>(in.U8());
    const FaultWatch fault;
    const int32_t got =
        DB_Create_Dimension_Tmp(kind, is_extern, static_cast<uint16_t>(c.nb), a.ptr, g[0], g[1], g[2], g[3],
                                g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], decimals);
    Trace("DB_Create_Dimension_Tmp(kind %d, extern %d, nb %u, %s, ...)", kind, is_extern, c.nb,
          a.ptr ? "members" : "NULL");
    Trace_Refs(a, c.nb);
    Created_Composite("DB_Create_Dimension_Tmp", kTypeDimension, got, c, a, kDimensionMaxMembers, fault);
}

void Profile(Input &in) {
    const char kind = static_cast<char>(in.U8());
    Count c = Read_Count(in, kProfileMaxMembers);
    const RefArray a = Read_Refs(in, &c, kProfileMaxMembers);
    double v[12];
    for (double &x : v) x = Read_Double(in);
    const char closed = static_cast<char>(in.U8());
    const char mat = static_cast<char>(in.U8());
    const FaultWatch fault;
    const int32_t got =
        DB_Create_Profile_Tmp(kind, static_cast<uint16_t>(c.nb), a.ptr, v[0], v[1], v[2], v[3], v[4], v[5],
                              v[6], v[7], v[8], v[9], v[10], v[11], closed, mat);
    Trace("DB_Create_Profile_Tmp(kind %d, nb %u, %s, ..., closed %d, mat %d)", kind, c.nb,
          a.ptr ? "members" : "NULL", closed, mat);
    Trace_Refs(a, c.nb);
    Created_Composite("DB_Create_Profile_Tmp", kTypeProfile, got, c, a, kProfileMaxMembers, fault);
}

void Group(Input &in) {
    Count c = Read_Count(in, kGroupMaxMembers);
    const RefArray a = Read_Refs(in, &c, kGroupMaxMembers);
    const FaultWatch fault;
    const int32_t got = DB_Create_Group_Tmp(static_cast<uint16_t>(c.nb), a.ptr);
    Trace("DB_Create_Group_Tmp(nb %u, %s)", c.nb, a.ptr ? "members" : "NULL");
    Trace_Refs(a, c.nb);
    Created_Composite("DB_Create_Group_Tmp", kTypeGroup, got, c, a, kGroupMaxMembers, fault);
}

void Family(Input &in) {
    const int16_t member_type = Read_Type(in);
    Count c = Read_Count(in, kFamilyMaxMembers);
    const uint32_t n = Members_To_Read(&c, kFamilyMaxMembers);
    std::vector<int32_t> indices(n == 0 ? 1 : n, 0);
    for (uint32_t k = 0; k < n; ++k) indices[k] = Read_Index(in, member_type);
    const int32_t *ptr = c.null_array ? nullptr : indices.data();
    const FaultWatch fault;
    const int32_t got = DB_Create_Family_Tmp(member_type, static_cast<uint16_t>(c.nb), ptr);
    Trace("DB_Create_Family_Tmp(type %d, nb %u, %s)", member_type, c.nb, ptr ? "indices" : "NULL");
    for (uint32_t k = 0; g_trace && ptr != nullptr && k < c.nb && k < 16; ++k)
        Trace("    member %u: %d", k, indices[k]);
    const bool accepted = g_account.registry && Registered(member_type) && c.nb <= kFamilyMaxMembers &&
                          (c.nb == 0 || ptr != nullptr);
    if (Expect_Created("DB_Create_Family_Tmp", kTypeFamily, got, accepted, fault)) {
        Members m;
        m.family_type = member_type;
        for (uint32_t k = 0; k < c.nb; ++k) m.refs.push_back(ElementRef{member_type, indices[k]});
        g_account.members[kTypeFamily].push_back(std::move(m));
        g_account.Add_Element(kTypeFamily, 0);
    }
    Expect_Counts("DB_Create_Family_Tmp", kTypeFamily);
}

void Poles(Input &in) {
    double v[3] = {0, 0, 0};
    const double *xyz = Read_Vector_Or_Null(in, v);
    const uint8_t s = in.U8();
    uint32_t run = 1;
    if (s >= kPick) {
        switch ((s - kPick) % 4) {
            case kR4096:
                run = 4096;
                break;
            case kR4097:
                run = 4097;
                break;
            case kRByte16:
                run = 16u * in.U8();
                break;
            default:
                run = 3;
                break;
        }
    }
    Trace("db_Create_Pole_C_Tmp(%s) x %u", xyz != nullptr ? "xyz" : "NULL", run);
    for (uint32_t k = 0; k < run; ++k) {
        double p[3] = {v[0] + k, v[1] + k % 3, v[2]};
        const FaultWatch fault;
        const int32_t got = db_Create_Pole_C_Tmp(xyz != nullptr ? p : nullptr);
        const int32_t want =
            g_account.registry && xyz != nullptr ? static_cast<int32_t>(g_account.count[kTypePole]) : -1;
        if (got != want && !(fault.Hit() && got == -1)) {
            Fail("db_Create_Pole_C_Tmp returned %d, expected %d", got, want);
        }
        if (got >= 0) g_account.count[kTypePole] += 1;
    }
    Expect_Counts("db_Create_Pole_C_Tmp", kTypePole);
}

void Spline(Input &in) {
    const char type = static_cast<char>(in.U8());
    const uint8_t sn = in.U8();
    int16_t nb = 0;
    if (sn < kPick) {
        nb = static_cast<int16_t>(3 + sn % 8);
    } else {
        switch ((sn - kPick) % 4) {
            case kC4096:
                nb = 4096;
                break;
            case kC4097:
                nb = 4097;
                break;
            case kC2:
                nb = 2;
                break;
            default:
                nb = static_cast<int16_t>(Read_Int(in));
                break;
        }
    }
    const uint8_t sf = in.U8();
    const int64_t poles = g_account.count[kTypePole];
    const int32_t first = sf < kPick ? static_cast<int32_t>(poles > nb ? poles - nb : 0) : Read_Int(in);
    const int32_t point_index = Read_Int(in);
    ElementAttributes local{};
    const ElementAttributes *attributes = nullptr;
    int32_t attr_model = 0;
    const uint8_t sa = in.U8() % 4;
    switch (sa) {
        case kAElement: {
            const int16_t t = Read_Type(in);
            const int32_t i = Read_Index(in, t);
            attributes = Checked_Block(t, i);
            if (attributes != nullptr) attr_model = attributes->model;
            break;
        }
        case kALocal:
            for (char &c : local.name) c = static_cast<char>(in.U8());
            local.model = Read_Model(in);
            attr_model = local.model;
            attributes = &local;
            break;
        case kANull:
            break;
        default:
            local = g_account.defaults;
            attr_model = local.model;
            attributes = &local;
            break;
    }
    const FaultWatch fault;
    const int32_t got = db_Create_C_Spline_Tmp(type, nb, first, point_index, attributes);
    Trace("db_Create_C_Spline_Tmp(%d, nb %d, first %d, point %d, %s)", type, nb, first, point_index,
          attributes != nullptr ? "attributes" : "NULL");
    const bool accepted = g_account.registry && g_account.database && attributes != nullptr && nb >= 3 &&
                          nb <= kMaxPoles && first >= 0 && int64_t{first} + nb <= poles;
    if (Expect_Created("db_Create_C_Spline_Tmp", kTypeSpline, got, accepted, fault)) {
        g_account.Add_Element(kTypeSpline, attr_model);
    } else if (fault.Hit()) {
        g_account.models_unknown = true;  // the reserved block may hold the copy now
    }
    Expect_Counts("db_Create_C_Spline_Tmp", kTypeSpline);
}

void Open_Raw(Input &in) {
    const char *path = "";
    const std::string p = Path_Of(in.U8(), &path);
    if (path != nullptr) path = p.c_str();
    Raw_Stream_Closing();  // open_geo closes the earlier stream first
    const FaultWatch fault;
    GeoFile *f = open_geo(path);
    Trace("open_geo(%s) -> %s", p.c_str(), f != nullptr ? "stream" : "NULL");
    const bool creatable = path != nullptr && p == g_dir + "/raw.geo";
    if ((f != nullptr) != creatable && !(fault.Hit() && f == nullptr)) {
        Fail("open_geo(%s) returned %s", p.c_str(), f != nullptr ? "a stream" : "NULL");
    }
    // The earlier stream is closed whether or not this one opens.
    g_account.stream = f != nullptr ? Stream::Open : Stream::Closed;
    g_raw.fresh = f != nullptr && creatable;
}

void Save_Raw(Input &in) {
    const Text name = Read_Text(in);
    const Text version = Read_Text(in);
    const int32_t date = Read_Int(in);
    const int32_t setup = in.U8() & 1;
    const int32_t rc = Save_Geometry(0, name.Ptr(), version.Ptr(), date, setup);
    Trace("Save_Geometry(0, %s, %s, %d, %d) -> %d", name.Shown().c_str(), version.Shown().c_str(), date,
          setup, rc);
    if (rc != 0 && rc != 16 && rc != 61) Fail("Save_Geometry returned %d, not 0, 16 or 61", rc);
    if (g_account.stream == Stream::Closed && rc != 61)
        Fail("Save_Geometry with no stream returned %d, not 61", rc);
    const bool too_long = name.Length() > 255 || version.Length() > 255;
    if (g_account.stream == Stream::Open && rc != (too_long ? 61 : 0)) {
        Fail("Save_Geometry on an open stream returned %d, expected %d", rc, too_long ? 61 : 0);
    }
    if (g_account.stream == Stream::Open) {
        ++g_raw.saves;
        g_raw.all_written = g_raw.all_written && rc == 0 && g_account.registry;
    }
}

void Close_Raw() {
    Raw_Stream_Closing();
    const int32_t rc = close_geo();
    Trace("close_geo() -> %d", rc);
    const int32_t want = g_account.stream == Stream::Open ? 0 : -1;
    if (rc != want) Fail("close_geo returned %d, expected %d", rc, want);
    g_account.stream = Stream::Closed;
}

void Run_Op(Input &in, uint8_t op) {
    Account &a = g_account;
    switch (op) {
        case kNewDb:
            New_Database(Read_Int(in));
            break;
        case kCloseDb:
            Close_Database();
            break;
        case kInitDefault:
            DB_Init_Default_Attrib();
            Trace("DB_Init_Default_Attrib()");
            std::memset(&a.defaults, 0, sizeof a.defaults);
            a.defaults.attr_flags =
                (GEO_STATUS_NORMAL << GEO_ATTR_STATUS_SHIFT) | (2u << GEO_ATTR_USER_CODE_4_SHIFT);
            a.defaults.model = -1;
            break;
        case kSetPen: {
            const int32_t colour = Read_Int(in);
            const int32_t pen = Read_Int(in);
            DB_Set_Pen(colour, pen);
            Trace("DB_Set_Pen(%d, %d)", colour, pen);
            a.defaults.colour = static_cast<uint8_t>(colour & 0xFF);
            a.defaults.pen = static_cast<uint8_t>(pen & 0xFF);
            break;
        }
        case kSetLayer: {
            const auto layer = static_cast<uint32_t>(Read_Int(in));
            const uint8_t *layers = DB_Set_Layer(layer);
            Trace("DB_Set_Layer(%u)", layer);
            a.defaults.layers[layer % 256 / 8] |= static_cast<uint8_t>(0x80u >> (layer % 8));
            if (layers == nullptr || std::memcmp(layers, a.defaults.layers, sizeof a.defaults.layers) != 0) {
                Fail(
                    "DB_Set_Layer(%u) did not return the default layer set with the "
                    "layer added",
                    layer);
            }
            break;
        }
        case kSetModel: {
            const int32_t model = Read_Model(in);
            const int32_t rc = DB_Set_Model(model);
            Trace("DB_Set_Model(%d) -> %d", model, rc);
            if (rc != model) Fail("DB_Set_Model(%d) returned %d", model, rc);
            a.defaults.model = model;
            break;
        }
        case kBuildAttrib:
            Build_Attrib(in);
            break;
        case kGetAttrib:
            Get_Attrib(in);
            break;
        case kConfirm:
            DB_Confirm_All_Tmp();
            Trace("DB_Confirm_All_Tmp()");
            a.Confirm();
            break;
        case kMark: {
            const int16_t type = Read_Type(in);
            const int32_t got = db_mark(type);
            Trace("db_mark(%d) -> %d", type, got);
            if (got != static_cast<int32_t>(Count_Of(type)))
                Fail("db_mark(%d) returned %d, expected %u", type, got, Count_Of(type));
            break;
        }
        case kCreateModel:
            Create_Model(in);
            break;
        case kMatIdent:
            Mat_Ident(in);
            break;
        case kPoint:
            Point(in);
            break;
        case kSegment:
            Segment(in);
            break;
        case kCircle:
            Circle(in);
            break;
        case kArc:
            Arc(in);
            break;
        case kText:
            Create_Text(in);
            break;
        case kDimension:
            Dimension(in);
            break;
        case kProfile:
            Profile(in);
            break;
        case kFamily:
            Family(in);
            break;
        case kGroup:
            Group(in);
            break;
        case kPole:
            Poles(in);
            break;
        case kSpline:
            Spline(in);
            break;
        case kOpenGeo:
            Open_Raw(in);
            break;
        case kSave:
            Save_Raw(in);
            break;
        case kCloseGeo:
            Close_Raw();
            break;
        case kSaveNow: {
            const Text name = Read_Text(in);
            const Text version = Read_Text(in);
            const int32_t date = Read_Int(in);
            const int32_t setup = in.U8() & 1;
            Save_And_Check(name, version, date, setup, "save in the sequence");
            break;
        }
        case kReopen:
            Close_Database();
            New_Database(Read_Int(in));
            break;
        default: {
            const long successes = in.U8();
            const bool persistent = (in.U8() & 1) != 0;
            Trace("heap: fail after %ld allocations%s", successes, persistent ? ", and from then on" : "");
            Fault_Heap_Fail_After(successes, persistent);
            break;
        }
    }
}

// The library as at process start: no stream, no tables, no registry, a
// zero default block, no heap failure.
void Library_Reset() {
    Fault_Heap_Reset();
    close_geo();
    Database_Shutdown();
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    PoleBufferCount = 0;
    g_account.Reset();
    g_raw = RawStream{};
    for (const std::string &p : g_kept) std::remove(p.c_str());
    g_kept.clear();
}

void Remove_Folder() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    const char *trace = std::getenv("CALLS_FUZZ_TRACE");
    g_trace = trace != nullptr && trace[0] != '\0' && trace[0] != '0';
    struct stat st {};
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/calls_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "calls_fuzz: cannot create a temporary folder under %s\n", base.c_str());
        std::exit(2);
    }
    g_dir = pattern;
    std::atexit(Remove_Folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Library_Reset();
    Input in(data, size);
    for (int n = 0; n < kMaxOps && !in.Done(); ++n) Run_Op(in, static_cast<uint8_t>(in.U8() % kOpCount));

    // Then a database, everything confirmed, a file written and checked.
    Fault_Heap_Reset();
    if (!g_account.database) New_Database(0);
    DB_Confirm_All_Tmp();
    g_account.Confirm();
    Text name, version;
    name.has_value = version.has_value = true;
    name.value = "calls_fuzz";
    version.value = "1";
    Save_And_Check(name, version, 20260101, 1, "end of the sequence", false);

    // Every file saved with 0 loads back.
    for (size_t k = 0; k < g_kept.size(); ++k) {
        const std::string what = "save " + std::to_string(k + 1) + " of the sequence";
        Load_Back(g_kept[k], what.c_str());
    }
    Load_Back(g_dir + "/saved.geo", "the end of the sequence");

    Library_Reset();
    return 0;
}
