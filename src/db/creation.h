// creation.h -- temporary elements: the creation protocol and confirmation.
//
// Every creator, models and splines included, follows one protocol through
// a Creation: reserve the next attribute block, store the record at the
// next index of its own table, then advance the counters. A failure in
// between counts nothing, so the next creation reuses both indices. The
// counters change here and nowhere outside the database layer.
//
// The steps run once per element created, so they are inline: a record of
// a size known to its creator is copied without a call.
#ifndef GEOEXPORT_DB_CREATION_H
#define GEOEXPORT_DB_CREATION_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/registry.h"
#include "geoexport.h"
#include "storage/dbf.h"

// One element being created. Creation_Begin reserves the attribute block
// of a type with attributes (the record's attr_index; a creator that fills
// the block itself, such as a model or a spline, writes it through
// attributes), Creation_Commit stores the record at the next index of its
// table and advances the counters. A creation that is not committed counts
// nothing: the next one reuses both indices.
struct Creation {
    ElementType type;
    int32_t attr_index;             // -1 for a type without attributes
    ElementAttributes *attributes;  // the reserved block, or null
};

// Begins the creation of an element of type. False (nothing reserved or
// counted) when the type is not registered (no database yet) or no
// attribute block can be had.
inline bool Creation_Begin(Creation *c, ElementType type) {
    c->type = type;
    c->attr_index = -1;
    c->attributes = nullptr;
    if (!Type_Is_Registered(type)) return false;
    if (!Type_Has_Attributes(type)) return true;
    const uint32_t a = TypeDescriptors[kTypeAttributes].count;
    c->attributes = static_cast<ElementAttributes *>(Dbf_Alloc_Record(kTypeAttributes, a));
    if (c->attributes == nullptr) return false;
    c->attr_index = static_cast<int32_t>(a);
    return true;
}

// Stores size bytes of record (for a type with attributes, its first field
// is attr_index) at the next index of the type and counts the element, and
// its attribute block with it. Returns the element's index, or -1 with
// nothing counted.
// REQUIRES: size <= the table's record size.
inline int32_t Creation_Commit(const Creation &c, const void *record, size_t size) {
    TypeDescriptor &d = TypeDescriptors[c.type];
    const uint32_t n = d.count;
    void *slot = Dbf_Alloc_Record(c.type, n);
    if (slot == nullptr) return -1;
    std::memcpy(slot, record, size);
    if (c.attributes != nullptr) {
        TypeDescriptors[kTypeAttributes].count += 1;
        d.next_number += 1;
    }
    d.count += 1;
    return static_cast<int32_t>(n);
}

// Records read back from a file: the slot of the type's next record, which
// counts once Creation_Count_Read is called for it; and, when a read fails,
// the cut back to the count before it, releasing what the records from
// there on own.
inline void *Creation_Next_Slot(ElementType type) {
    return Dbf_Alloc_Record(type, TypeDescriptors[type].count);
}
inline void Creation_Count_Read(ElementType type) { TypeDescriptors[type].count += 1; }
void Creation_Cut_Back(ElementType type, uint32_t before);

// Confirms every temporary element of every type (DB_Confirm_All_Tmp).
void Confirm_All(void);

#endif
