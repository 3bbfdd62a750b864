// collections.h -- families (type 20: members of one type, by index) and
// groups (type 21: members of any types, by reference).
#ifndef GEOEXPORT_ELEMENTS_COLLECTIONS_H
#define GEOEXPORT_ELEMENTS_COLLECTIONS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include "geom/extents.h"

struct FamilyRecord {
    uint32_t attr_index;
    int16_t member_type;  // the ElementType of every member
    uint16_t nb;
    int32_t *indices;     // nb record indices in member_type's table, owned
    Extents extents;
};

struct GroupRecord {
    uint32_t attr_index;
    uint16_t nb;
    ElementRef *elems;    // nb members, owned; null when nb is 0
    Extents extents;
};

static_assert(sizeof(void *) != 4 || sizeof(FamilyRecord) <= 36, "family record");
static_assert(sizeof(void *) != 4 || sizeof(GroupRecord) <= 36, "group record");

// File records: a 2-byte length, then the fixed part and 4 (family) or 6
// (group) bytes per member.
constexpr int kFamilyFileFixedBytes = 4 + 2 + 24 + 2;
constexpr int kGroupFileFixedBytes = 4 + 24 + 2;
constexpr uint16_t kFamilyMaxMembers = (0xFFFF - kFamilyFileFixedBytes) / 4;
constexpr uint16_t kGroupMaxMembers = (0xFFFF - kGroupFileFixedBytes) / 6;

// Member lists of the composites that hold references (profiles, groups).
// True when the list can be stored: elems is given whenever nb is not 0,
// nb is at most max_members (so that the record's length fits its 16-bit
// prefix), and every reference names a type 0 to 255 (the writer looks up
// each member's section code by its type).
bool Member_List_Valid(uint16_t nb, const ElementRef *elems, uint16_t max_members);
// REQUIRES: nb > 0 and a list that Member_List_Valid accepted.
// A copy of the nb references (Mem_Alloc with tag), each member widening
// *box in order; null when memory runs out.
ElementRef *Member_List_Copy(uint16_t nb, const ElementRef *elems, Extents *box, const char *tag);

int16_t Family_Write(GeoFile *stream, int16_t *section_flag);
int16_t Group_Write(GeoFile *stream, int16_t *section_flag);
int16_t Family_Read(GeoFile *stream, uint16_t version, uint32_t count);
int16_t Group_Read(GeoFile *stream, uint16_t version, uint32_t count);
void Family_Release(ElementType type, int32_t index);
void Group_Release(ElementType type, int32_t index);

#endif
