// creation.h -- temporary elements: the creation protocol and confirmation.
//
// Every creator follows one protocol: reserve the next attribute block,
// store the record at the next index of its own table, then advance the
// counters. A failure in between counts nothing, so the next creation
// reuses both indices.
//
// The steps run once per element created, so they are inline: a record of
// a size known to its creator is copied without a call.
#ifndef GEOEXPORT_DB_CREATION_H
#define GEOEXPORT_DB_CREATION_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/registry.h"
#include "storage/dbf.h"

// Step 1: reserves the attribute block at the attribute table's count.
// Returns its index, or -1 when no record slot can be had.
inline int32_t Element_Reserve_Attributes(void) {
    const uint32_t a = TypeDescriptors[kTypeAttributes].count;
    if (Dbf_Alloc_Record(kTypeAttributes, a) == nullptr) return -1;
    return static_cast<int32_t>(a);
}

// Steps 2 to 4: stores size bytes of record (whose first field is
// attr_index) at the next index of type and advances the attribute count,
// the type's next_number and its count. Returns the element's index, or -1
// with nothing counted.
// REQUIRES: the type has attributes and attr_index came from
// Element_Reserve_Attributes; size <= the table's record size.
inline int32_t Element_Store(ElementType type, const void *record, size_t size) {
    TypeDescriptor &d = TypeDescriptors[type];
    const uint32_t n = d.count;
    void *slot = Dbf_Alloc_Record(type, n);
    if (slot == nullptr) return -1;
    std::memcpy(slot, record, size);
    TypeDescriptors[kTypeAttributes].count += 1;
    d.next_number += 1;
    d.count += 1;
    return static_cast<int32_t>(n);
}

// Stores a record of a type without attributes (spline poles) at the next
// index and advances its count only. The index, or -1.
inline int32_t Element_Store_Plain(ElementType type, const void *record, size_t size) {
    TypeDescriptor &d = TypeDescriptors[type];
    const uint32_t n = d.count;
    void *slot = Dbf_Alloc_Record(type, n);
    if (slot == nullptr) return -1;
    std::memcpy(slot, record, size);
    d.count += 1;
    return static_cast<int32_t>(n);
}

#endif
