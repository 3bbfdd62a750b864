// creation.h -- temporary elements: the creation protocol and confirmation.
//
// Every creator follows one protocol: reserve the next attribute block,
// store the record at the next index of its own table, then advance the
// counters. A failure in between counts nothing, so the next creation
// reuses both indices.
#ifndef GEOEXPORT_DB_CREATION_H
#define GEOEXPORT_DB_CREATION_H

#include <cstddef>
#include <cstdint>

#include "db/registry.h"

// Step 1: reserves the attribute block at the attribute table's count.
// Returns its index, or -1 when no record slot can be had.
int32_t Element_Reserve_Attributes(void);

// Steps 2 to 4: stores size bytes of record (whose first field is
// attr_index) at the next index of type and advances the attribute count,
// the type's next_number and its count. Returns the element's index, or -1
// with nothing counted.
// REQUIRES: the type has attributes and attr_index came from
// Element_Reserve_Attributes; size <= the table's record size.
int32_t Element_Store(ElementType type, const void *record, size_t size);

// Stores a record of a type without attributes (spline poles) at the next
// index and advances its count only. The index, or -1.
int32_t Element_Store_Plain(ElementType type, const void *record, size_t size);

#endif
