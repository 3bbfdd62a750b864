// registry.h -- the element type registry, its handler slots, and the
// database lifecycle (new_zarn_db / close_zarn_db).
//
// An ElementType (0 to 255) names an element kind and is also the number of
// the record table holding its elements. The registry is process-wide: the
// first new_zarn_db fills it, close_zarn_db empties the tables but keeps it.
#ifndef GEOEXPORT_DB_REGISTRY_H
#define GEOEXPORT_DB_REGISTRY_H

#include <cstddef>
#include <cstdint>

#include "geoexport.h"

using ElementType = int16_t;

constexpr int kTypeCount = 256;

// The two kinds the database itself keeps: models (db/models) and the
// attribute blocks (db/attributes). The element kinds are numbered by the
// element modules (elements/element_types.h).
enum : ElementType {
    kTypeModel = 8,
    kTypeAttributes = 30,
};

// TypeDescriptor.type_flags
constexpr uint32_t kTypeHasAttributes = 1u << 0;
constexpr uint32_t kTypeGeometric = 1u << 1;
constexpr uint32_t kTypeRegistered = 1u << 2;

struct TypeDescriptor {
    uint32_t type_flags;
    uint32_t count;         // records in the table, temporary ones included
    int32_t saved_count;    // -1 when none
    uint32_t confirmed;     // records 0 .. confirmed-1 are confirmed
    uint16_t section_code;  // 0 for a type never registered
    uint32_t next_number;   // number of the next element name
};

// Handler slots: one row of 21 per type. Only write, read and release are
// ever installed by this library; a null slot is skipped by every caller.
using WriteHandler = int16_t (*)(GeoFile *stream, int16_t *section_flag);
using ReadHandler = int16_t (*)(GeoFile *stream, uint16_t version, uint32_t count);
using StatusChangedHandler = void (*)(ElementType type, int32_t index, int32_t status);
using ReleaseHandler = void (*)(ElementType type, int32_t index);
using ConfirmHandler = int (*)(ElementType type, int32_t index);
using RemovedHandler = void (*)(ElementType type, int32_t index);
using SpareSlot = void (*)(void);

struct TypeHandlers {
    SpareSlot spare_0_7[8];
    WriteHandler write;  // slot 8
    ReadHandler read;    // slot 9
    SpareSlot spare_10_11[2];
    StatusChangedHandler status_changed;  // slot 12
    ReleaseHandler release;               // slot 13
    ConfirmHandler confirm;               // slot 14
    RemovedHandler removed;               // slot 15
    SpareSlot spare_16_20[5];
};
static_assert(sizeof(TypeHandlers) == 21 * sizeof(void (*)(void)), "21 slots per row");

// Which flags of new_zarn_db bring a kind in.
enum CodecGroup : uint8_t {
    kCodecAlways = 0,
    kCodecSurface = 1,    // flags & 2
    kCodecMachining = 2,  // flags & (4 | 8)
    kCodecType80 = 3,     // flags & 8
};

// How a kind's records take their section's bytes: what a load checks a
// section's length against before any record is read.
enum class RecordShape : uint8_t {
    kNone,        // the library keeps no records of the kind: its section must be empty
    kFixed,       // every record is `bytes` long
    kFramed,      // a length, `bytes` of fields, a member count, `entry` bytes per member
    kText,        // no length: the head, the height or three values by kind, a text
    kAttributes,  // a length, then a name and a fixed rest
};
struct RecordLayout {
    RecordShape shape = RecordShape::kNone;
    int16_t flag = 0;   // the section's framing flag
    int32_t bytes = 0;  // kFixed: the record; kFramed: the fields before the member count
    int32_t entry = 0;  // kFramed: the bytes of one member
};
// The layout of the kind's records in a file of that version (M.NN as
// M * 100 + NN).
using LayoutHandler = RecordLayout (*)(uint16_t version);

struct Extents;
// Widens e by one record of the kind.
using ExtentsHandler = void (*)(Extents *e, const void *record);

// ElementKind.kind_flags
constexpr uint8_t kKindHasAttributes = 1u << 0;
constexpr uint8_t kKindGeometric = 1u << 1;

// Everything one element kind is, in one row. The element modules provide
// the table (elements/codecs.cpp); the lifecycle hands it to the registry,
// which registers the kinds in the table's order and installs their slots:
// the registry knows no kind itself.
struct ElementKind {
    ElementType type;
    const char *tag;        // the name prefix; null: the kind has none
    uint16_t record_size;   // bytes per record on the 32-bit host; 0: none
    uint16_t section_code;  // 0: the kind has slots but is never registered
    uint8_t kind_flags;     // kKindHasAttributes, kKindGeometric
    CodecGroup group;       // the flags of new_zarn_db that bring it in
    WriteHandler write;     // null: the file writer writes the kind itself
    ReadHandler read;
    ReleaseHandler release;  // frees what a record owns outside its row
    uint16_t struct_size;    // sizeof the record struct on this target; 0: none
    LayoutHandler layout;    // null: no records to load
    ExtentsHandler extents;  // null: nothing to bound
};

// The registry, read by every module above it.
extern TypeDescriptor TypeDescriptors[kTypeCount];
extern TypeHandlers TypeHandlerRows[kTypeCount];
extern const char *TypeTags[kTypeCount];
extern int16_t TypeLimit;  // one more than the highest registered type

// The row of each type the first database was given, null for a type no
// row names (or before the first database).
extern const ElementKind *TypeKinds[kTypeCount];

inline bool Type_In_Range(int32_t type) { return type >= 0 && type < kTypeCount; }
inline bool Type_Is_Registered(int32_t type) {
    return Type_In_Range(type) && (TypeDescriptors[type].type_flags & kTypeRegistered) != 0;
}
inline bool Type_Has_Attributes(int32_t type) {
    return Type_In_Range(type) && (TypeDescriptors[type].type_flags & kTypeHasAttributes) != 0;
}

// The type's row, or null.
inline const ElementKind *Type_Kind(int32_t type) { return Type_In_Range(type) ? TypeKinds[type] : nullptr; }

// The section code that a database registers type with, whatever the flags
// of its new_zarn_db: 0 for a type no database registers (or before the
// first database). *always: every database registers it.
uint16_t Type_Listed_Code(ElementType type, bool *always);

// Registers a type and opens its table; the result of Dbf_Open.
int16_t Register_Type(ElementType type, uint16_t record_size, uint16_t block_shift, uint8_t has_attributes,
                      uint8_t geometric, uint16_t section_code);

// Fills the registry for the given flags from the kinds' rows: registers
// each kind of a chosen group (its table holds the larger of its listed size
// and its struct) and installs its handler slots. Ends the process when a
// table cannot be opened.
void Registry_Init(int32_t flags, const ElementKind *kinds, size_t kind_count);

// Opens the database: takes the spline scratch buffer (when there is none,
// and when memory allows) and, on the first call of the process, fills the
// registry. True when it filled the registry: the caller then creates what
// a first database holds.
bool Database_Open(int32_t flags, const ElementKind *kinds, size_t kind_count);
// Frees the scratch buffer and empties every table; the registry stays.
void Database_Close(void);

// Keeps the first keep records of the type, releasing what the dropped ones
// own. keep, or -1 when the table truncation fails.
int32_t Truncate_Type(ElementType type, uint32_t keep);

// Calls the type's release slot for one record, when installed.
void Release_Record(ElementType type, int32_t index);

// The spline scratch buffer: room for kPoleBufferEntries points of three
// doubles while a spline's box is computed; null without a database.
constexpr int32_t kPoleBufferEntries = 4096;
extern double *PoleBuffer;

// Returns the process to its state before the first new_zarn_db: tables,
// directory, registry and scratch buffer all released. For tearing the
// library down and for tests that need a first database again.
void Database_Shutdown(void);

#endif
