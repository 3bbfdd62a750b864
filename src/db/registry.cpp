// registry.cpp -- the element type registry and the database's tables and
// scratch buffer. The lifecycle exports (lifecycle.cpp, above every layer)
// hand the kinds' rows down at registration.
#include "db/registry.h"

#include <cstring>

#include "runtime/trace.h"
#include "storage/dbf.h"

TypeDescriptor TypeDescriptors[kTypeCount];
TypeHandlers TypeHandlerRows[kTypeCount];
const char *TypeTags[kTypeCount];
const ElementKind *TypeKinds[kTypeCount];
int16_t TypeLimit = 0;
double *PoleBuffer = nullptr;

namespace {

// The kinds' rows handed to the first database.
const ElementKind *g_kinds = nullptr;
size_t g_kind_count = 0;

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

// On 64-bit targets pointers make some structs larger than their listed
// size: a table's records must hold the whole struct.
uint16_t Table_Record_Size(const ElementKind &k) {
    return k.struct_size > k.record_size ? k.struct_size : k.record_size;
}

}  // namespace

uint16_t Type_Listed_Code(ElementType type, bool *always) {
    for (size_t i = 0; i < g_kind_count; ++i) {
        const ElementKind &k = g_kinds[i];
        if (k.type != type || k.section_code == 0) continue;
        *always = k.group == kCodecAlways;
        return k.section_code;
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

void Registry_Init(int32_t flags, const ElementKind *kinds, size_t kind_count) {
    std::memset(TypeDescriptors, 0, sizeof TypeDescriptors);
    std::memset(TypeKinds, 0, sizeof TypeKinds);
    TypeLimit = 0;
    g_kinds = kinds;
    g_kind_count = kind_count;

    for (size_t i = 0; i < kind_count; ++i) {
        const ElementKind &k = kinds[i];
        if (k.section_code == 0 || !Group_Enabled(k.group, flags)) continue;
        const int16_t rc =
            Register_Type(k.type, Table_Record_Size(k), kBlockShift, (k.kind_flags & kKindHasAttributes) != 0,
                          (k.kind_flags & kKindGeometric) != 0, k.section_code);
        // The machining group tolerates a table that is already open.
        const bool tolerated = k.group == kCodecMachining && rc == kDbfAlreadyOpen;
        if (rc != kDbfOk && !tolerated) FatalError(kInitFailure);
        if (k.tag != nullptr) TypeTags[k.type] = k.tag;
    }

    // Slots 0 to 17 are cleared; 18 to 20 are never touched.
    constexpr size_t kClearedSlotBytes = offsetof(TypeHandlers, spare_16_20) + 2 * sizeof(SpareSlot);
    for (TypeHandlers &row : TypeHandlerRows) std::memset(&row, 0, kClearedSlotBytes);
    for (size_t i = 0; i < kind_count; ++i) {
        const ElementKind &k = kinds[i];
        if (!Type_In_Range(k.type) || !Group_Enabled(k.group, flags)) continue;
        TypeKinds[k.type] = &k;
        TypeHandlers &row = TypeHandlerRows[k.type];
        row.write = k.write;
        row.read = k.read;
        row.release = k.release;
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

bool Database_Open(int32_t flags, const ElementKind *kinds, size_t kind_count) {
    // A second database without a close keeps the scratch buffer it has.
    if (PoleBuffer == nullptr) {
        PoleBuffer = static_cast<double *>(
            Mem_Alloc(kPoleBufferEntries, static_cast<int32_t>(3 * sizeof(double)), "fdescr"));
    }
    if (Type_Is_Registered(kTypeAttributes)) return false;
    Registry_Init(flags, kinds, kind_count);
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
    std::memset(TypeKinds, 0, sizeof TypeKinds);
    TypeLimit = 0;
}
