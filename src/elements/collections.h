// collections.h -- families (type 20: members of one type, by index) and
// groups (type 21: members of any types, by reference).
#ifndef GEOEXPORT_ELEMENTS_COLLECTIONS_H
#define GEOEXPORT_ELEMENTS_COLLECTIONS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include "fileio/framing.h"
#include "geom/extents.h"

struct FamilyRecord {
    uint32_t attr_index;
    int16_t member_type;  // the ElementType of every member
    uint16_t nb;
    int32_t *indices;  // nb record indices in member_type's table, owned
    Extents extents;
};

struct GroupRecord {
    uint32_t attr_index;
    uint16_t nb;
    ElementRef *elems;  // nb members, owned; null when nb is 0
    Extents extents;
};

static_assert(sizeof(void *) != 4 || sizeof(FamilyRecord) <= 36, "family record");
static_assert(sizeof(void *) != 4 || sizeof(GroupRecord) <= 36, "group record");

// File records: a 2-byte length, then the fixed part and 4 (family) or 6
// (group) bytes per member.
// A family: "li" (the attribute index, the members' section code), the
// box, the count, "l" per member. A group: "l", the box, a reference list.
inline constexpr char kFamilyHeadLetters[] = "li";
inline constexpr char kFamilyIndexLetters[] = "l";
inline constexpr char kGroupHeadLetters[] = "l";
constexpr int kFamilyIndexBytes = Bin_Letters_Size(kFamilyIndexLetters);
constexpr int kFamilyFileFixedBytes = Bin_Letters_Size(kFamilyHeadLetters) + kExtentsBytes + kCountBytes;
constexpr int kGroupFileFixedBytes = Bin_Letters_Size(kGroupHeadLetters) + kExtentsBytes + kCountBytes;
constexpr uint16_t kFamilyMaxMembers = (0xFFFF - kFamilyFileFixedBytes) / kFamilyIndexBytes;
constexpr uint16_t kGroupMaxMembers = (0xFFFF - kGroupFileFixedBytes) / 6;

// Member lists of the composites that hold references (profiles, groups).
// REQUIRES: nb > 0 and elems holds nb references.
int16_t Family_Write(GeoFile *stream, int16_t *section_flag);
int16_t Group_Write(GeoFile *stream, int16_t *section_flag);
int16_t Family_Read(GeoFile *stream, uint16_t version, uint32_t count);
int16_t Group_Read(GeoFile *stream, uint16_t version, uint32_t count);
void Family_Release(ElementType type, int32_t index);
void Group_Release(ElementType type, int32_t index);

#endif
