// dimensions.h -- dimensions (type 15): drafting annotations that measure
// other elements (their members), which they mark as dependencies.
#ifndef GEOEXPORT_ELEMENTS_DIMENSIONS_H
#define GEOEXPORT_ELEMENTS_DIMENSIONS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include "geom/extents.h"

struct DimensionRecord {
    uint32_t attr_index;
    int8_t kind;          // 0 horizontal ... 6 comment
    int8_t is_extern;
    float geom[8];        // the measurement's plane coordinates, by kind
    float x, y;           // position of the text
    float h;              // height of the text
    float arrows_length;
    float arrows_angle;   // radians
    int8_t nb_decimal;
    uint16_t nb;
    ElementRef *elems;    // nb members, owned; null when nb is 0
    Extents extents;      // box of the members, built at creation
};

static_assert(sizeof(void *) != 4 || sizeof(DimensionRecord) <= 92, "dimension record");

// File record: a 2-byte length, then kDimensionFileFixedBytes and 6 per member.
constexpr int kDimensionFileFixedBytes = 4 + 1 + 1 + 13 * 4 + 1 + 24 + 2;
// The most members a record can hold within its 16-bit length.
constexpr uint16_t kDimensionMaxMembers = (0xFFFF - kDimensionFileFixedBytes) / 6;

int16_t Dimension_Write(GeoFile *stream, int16_t *section_flag);
int16_t Dimension_Read(GeoFile *stream, uint16_t version, uint32_t count);
void Dimension_Release(ElementType type, int32_t index);

#endif
