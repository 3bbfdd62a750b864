// dimensions.h -- dimensions (type 15): drafting annotations that measure
// other elements (their members), which they mark as dependencies.
#ifndef GEOEXPORT_ELEMENTS_DIMENSIONS_H
#define GEOEXPORT_ELEMENTS_DIMENSIONS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include <tuple>

#include "fileio/framing.h"
#include "geom/extents.h"

struct DimensionRecord {
    uint32_t attr_index;
    int8_t kind;  // 0 horizontal ... 6 comment
    int8_t is_extern;
    float geom[8];  // the measurement's plane coordinates, by kind
    float x, y;     // position of the text
    float h;        // height of the text
    float arrows_length;
    float arrows_angle;  // radians
    int8_t nb_decimal;
    uint16_t nb;
    ElementRef *elems;  // nb members, owned; null when nb is 0
    Extents extents;    // box of the members, built at creation
};

static_assert(sizeof(void *) != 4 || sizeof(DimensionRecord) <= 92, "dimension record");

// File record: a 2-byte length, the head, the box, the member count and
// 6 bytes per member.
inline constexpr char kDimensionHeadLetters[] = "lccfffffffffffffc";
template <class R>
auto Dimension_Head_Fields(R &r) {
    auto &g = r.geom;
    return std::tie(r.attr_index, r.kind, r.is_extern, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], r.x,
                    r.y, r.h, r.arrows_length, r.arrows_angle, r.nb_decimal);
}
constexpr int kDimensionFileFixedBytes =
    Bin_Letters_Size(kDimensionHeadLetters) + kExtentsBytes + kCountBytes;
// The most members a record can hold within its 16-bit length.
constexpr uint16_t kDimensionMaxMembers = (0xFFFF - kDimensionFileFixedBytes) / 6;

int16_t Dimension_Write(GeoFile *stream, int16_t *section_flag);
int16_t Dimension_Read(GeoFile *stream, uint16_t version, uint32_t count);
void Dimension_Release(ElementType type, int32_t index);

#endif
