// registry.cpp -- the element type registry and the database's tables and
// scratch buffer. The lifecycle exports (lifecycle.cpp, above every layer)
// hand the record codecs down at registration.
#include "db/registry.h"

#include <cstring>

#include "runtime/trace.h"
#include "storage/dbf.h"

TypeDescriptor TypeDescriptors[kTypeCount];
TypeHandlers TypeHandlerRows[kTypeCount];
const char *TypeTags[kTypeCount];
int16_t TypeLimit = 0;
double *PoleBuffer = nullptr;

namespace {

struct TypeEntry {
    ElementType type;
    const char *tag;       // null: the type has no tag
    uint16_t record_size;  // bytes per record on the 32-bit host
    uint8_t has_attributes;
    uint8_t geometric;
    uint16_t section_code;
    CodecGroup when;  // the flags of new_zarn_db that register it
};

// Every type the database knows, in the order of registration.
constexpr TypeEntry kTypeTable[] = {
    {30, nullptr, 72, 0, 0, 10, kCodecAlways},     {0, "PT", 32, 1, 1, 101, kCodecAlways},
    {1, "L", 64, 1, 1, 102, kCodecAlways},         {2, "SEG", 64, 1, 1, 103, kCodecAlways},
    {4, "ARC", 192, 1, 1, 105, kCodecAlways},      {3, "CIR", 64, 1, 1, 104, kCodecAlways},
    {63, nullptr, 12, 0, 0, 138, kCodecAlways},    {13, "TEXT", 56, 1, 1, 108, kCodecAlways},
    {15, "DIM", 92, 1, 1, 109, kCodecAlways},      {14, "POLY", 36, 1, 1, 110, kCodecAlways},
    {36, nullptr, 24, 0, 0, 111, kCodecAlways},    {11, "PF", 176, 1, 1, 120, kCodecAlways},
    {10, "SET", 120, 1, 1, 80, kCodecAlways},      {8, "REF", 392, 1, 1, 107, kCodecAlways},
    {20, "FAM", 36, 1, 0, 61, kCodecAlways},       {21, "GRP", 36, 1, 0, 60, kCodecAlways},
    {64, "DBL", 12, 1, 0, 139, kCodecAlways},      {5, "SPL", 40, 1, 1, 130, kCodecAlways},
    {31, nullptr, 24, 0, 0, 132, kCodecAlways},    {59, "AXIS", 64, 1, 0, 326, kCodecMachining},
    {40, "TL", 600, 1, 0, 300, kCodecMachining},   {41, "FACE", 200, 1, 0, 301, kCodecMachining},
    {51, "MACH", 288, 1, 1, 315, kCodecMachining}, {42, "OP", 168, 1, 0, 302, kCodecMachining},
    {43, nullptr, 16, 0, 0, 303, kCodecMachining}, {44, nullptr, 80, 0, 0, 304, kCodecMachining},
    {45, nullptr, 80, 0, 0, 305, kCodecMachining}, {46, nullptr, 48, 0, 0, 306, kCodecMachining},
    {47, nullptr, 72, 0, 0, 307, kCodecMachining}, {54, nullptr, 32, 0, 0, 317, kCodecMachining},
    {48, nullptr, 32, 0, 0, 308, kCodecMachining}, {49, nullptr, 72, 0, 0, 309, kCodecMachining},
    {50, nullptr, 4, 0, 0, 310, kCodecMachining},  {52, nullptr, 48, 0, 0, 316, kCodecMachining},
    {53, nullptr, 28, 0, 0, 322, kCodecMachining}, {55, nullptr, 72, 0, 0, 324, kCodecMachining},
    {6, "SURF", 52, 1, 1, 131, kCodecSurface},     {32, nullptr, 24, 0, 0, 133, kCodecSurface},
    {80, "TUEL", 328, 1, 1, 380, kCodecType80},
};

constexpr uint16_t kBlockShift = 6;  // 64 records per block
constexpr char kInitFailure[] = "Not enough memory to initialize database\n";

// Whether the flags of new_zarn_db bring in a type or codec of group.
bool Group_Enabled(CodecGroup group, int32_t flags) {
    switch (group) {
        case kCodecAlways:
            return true;
        case kCodecSurface:
            return (flags & 2) != 0;
        case kCodecMachining:
            return (flags & (4 | 8)) != 0;
        case kCodecType80:
            return (flags & 8) != 0;
    }
    return false;
}

// The record struct of a type on this target, when a codec names one.
uint16_t Struct_Size(ElementType type, const TypeCodec *codecs, size_t codec_count) {
    for (size_t i = 0; i < codec_count; ++i) {
        if (codecs[i].type == type) return codecs[i].struct_size;
    }
    return 0;
}

// On 64-bit targets pointers make some structs larger than their listed
// size: a table's records must hold the whole struct.
uint16_t Table_Record_Size(const TypeEntry &e, const TypeCodec *codecs, size_t codec_count) {
    const uint16_t own = Struct_Size(e.type, codecs, codec_count);
    return own > e.record_size ? own : e.record_size;
}

}  // namespace

uint16_t Type_Listed_Code(ElementType type, bool *always) {
    for (const TypeEntry &e : kTypeTable) {
        if (e.type != type) continue;
        *always = e.when == kCodecAlways;
        return e.section_code;
    }
    *always = false;
    return 0;
}

int16_t Register_Type(ElementType type, uint16_t record_size, uint16_t block_shift, uint8_t has_attributes,
                      uint8_t geometric, uint16_t section_code) {
    if (!Type_In_Range(type)) return kDbfBadTable;
    TypeDescriptor &d = TypeDescriptors[type];
    d.type_flags = (d.type_flags & ~(kTypeHasAttributes | kTypeGeometric)) |
                   ((has_attributes & 1u) ? kTypeHasAttributes : 0u) |
                   ((geometric & 1u) ? kTypeGeometric : 0u) | kTypeRegistered;
    d.section_code = section_code;
    d.confirmed = 0;
    d.count = 0;
    d.saved_count = -1;
    d.next_number = 1;
    if (type >= TypeLimit) TypeLimit = static_cast<int16_t>(type + 1);
    return Dbf_Open(type, record_size, block_shift);
}

void Registry_Init(int32_t flags, const TypeCodec *codecs, size_t codec_count) {
    std::memset(TypeDescriptors, 0, sizeof TypeDescriptors);
    TypeLimit = 0;

    for (const TypeEntry &e : kTypeTable) {
        if (!Group_Enabled(e.when, flags)) continue;
        const int16_t rc = Register_Type(e.type, Table_Record_Size(e, codecs, codec_count), kBlockShift,
                                         e.has_attributes, e.geometric, e.section_code);
        // The machining group tolerates a table that is already open.
        const bool tolerated = e.when == kCodecMachining && rc == kDbfAlreadyOpen;
        if (rc != kDbfOk && !tolerated) FatalError(kInitFailure);
        if (e.tag != nullptr) TypeTags[e.type] = e.tag;
    }

    // Slots 0 to 17 are cleared; 18 to 20 are never touched.
    constexpr size_t kClearedSlotBytes = offsetof(TypeHandlers, spare_16_20) + 2 * sizeof(SpareSlot);
    for (TypeHandlers &row : TypeHandlerRows) std::memset(&row, 0, kClearedSlotBytes);
    for (size_t i = 0; i < codec_count; ++i) {
        const TypeCodec &c = codecs[i];
        if (!Type_In_Range(c.type) || !Group_Enabled(c.group, flags)) continue;
        TypeHandlers &row = TypeHandlerRows[c.type];
        row.write = c.write;
        row.read = c.read;
        row.release = c.release;
    }
}

void Release_Record(ElementType type, int32_t index) {
    if (!Type_In_Range(type)) return;
    ReleaseHandler release = TypeHandlerRows[type].release;
    if (release != nullptr) release(type, index);
}

int32_t Truncate_Type(ElementType type, uint32_t keep) {
    if (!Type_In_Range(type)) return -1;
    TypeDescriptor &d = TypeDescriptors[type];
    // Temporary records own their member lists and strings as much as
    // confirmed ones do: every dropped record is released.
    for (uint32_t i = keep; i < d.count; ++i) Release_Record(type, static_cast<int32_t>(i));
    d.confirmed = keep;
    d.count = keep;
    if (d.next_number > keep + 1) d.next_number = keep + 1;
    return Dbf_Truncate(type, keep) == kDbfOk ? static_cast<int32_t>(keep) : -1;
}

bool Database_Open(int32_t flags, const TypeCodec *codecs, size_t codec_count) {
    // A second database without a close keeps the scratch buffer it has.
    if (PoleBuffer == nullptr) {
        PoleBuffer = static_cast<double *>(
            Mem_Alloc(kPoleBufferEntries, static_cast<int32_t>(3 * sizeof(double)), "fdescr"));
    }
    if (Type_Is_Registered(kTypeAttributes)) return false;
    Registry_Init(flags, codecs, codec_count);
    return true;
}

void Database_Close(void) {
    Mem_Free(PoleBuffer, "fdescr");
    PoleBuffer = nullptr;
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (Type_Is_Registered(t)) Truncate_Type(t, 0);
    }
}

void Database_Shutdown(void) {
    if (PoleBuffer != nullptr) Database_Close();
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (Type_Is_Registered(t)) Truncate_Type(t, 0);
    }
    Dbf_Release_All();
    std::memset(TypeDescriptors, 0, sizeof TypeDescriptors);
    std::memset(TypeHandlerRows, 0, sizeof TypeHandlerRows);
    std::memset(TypeTags, 0, sizeof TypeTags);
    TypeLimit = 0;
}
