// points.h -- points (type 0), lines (type 1) and segments (type 2).
//
// Points and segments are stored exactly as the host passes them. The line
// type is registered with handlers, but nothing creates line records, so
// its table stays empty and it has no record layout.
#ifndef GEOEXPORT_ELEMENTS_POINTS_H
#define GEOEXPORT_ELEMENTS_POINTS_H

#include <cstdint>

#include <tuple>

#include "fileio/binio.h"
#include "geoexport.h"
#include "geom/vector.h"

struct PointRecord {
    uint32_t attr_index;
    Vect3d point;
};

struct SegmentRecord {
    uint32_t attr_index;
    Vect3d start_point;
    Vect3d end_point;
    double length;  // derived: Dist3d of the two ends; not in the file
};

// On the 32-bit host every record fits the size its table is registered with.
static_assert(sizeof(void *) != 4 || sizeof(PointRecord) <= 32, "point record");
static_assert(sizeof(void *) != 4 || sizeof(SegmentRecord) <= 64, "segment record");

// File records, fixed size (section flag 0): the letters, and the fields
// they hold in that order.
inline constexpr char kPointLetters[] = "lddd";
template <class R>
auto Point_Fields(R &r) {
    return std::tie(r.attr_index, r.point.x, r.point.y, r.point.z);
}
inline constexpr char kSegmentLetters[] = "ldddddd";
template <class R>
auto Segment_Fields(R &r) {
    return std::tie(r.attr_index, r.start_point.x, r.start_point.y, r.start_point.z, r.end_point.x,
                    r.end_point.y, r.end_point.z);
}
constexpr int kPointFileBytes = Bin_Letters_Size(kPointLetters);
constexpr int kSegmentFileBytes = Bin_Letters_Size(kSegmentLetters);

// Write handlers: every confirmed record in index order. 0, 16 or 61.
int16_t Point_Write(GeoFile *stream, int16_t *section_flag);
int16_t Segment_Write(GeoFile *stream, int16_t *section_flag);
// Read handlers: append count records. 0, 4 or 62.
int16_t Point_Read(GeoFile *stream, uint16_t version, uint32_t count);
int16_t Segment_Read(GeoFile *stream, uint16_t version, uint32_t count);

#endif
