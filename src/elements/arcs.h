// arcs.h -- circles (type 3) and circular arcs (type 4).
//
// An arc lies in a plane of its own: orientation (a Mat3) carries the
// plane into the world, the signed radius gives its sense (positive:
// counter-clockwise from start_angle to end_angle in its plane). The end
// points, mid point and is_3d are derived at creation and when a record is
// read back; the file keeps only the defining fields.
#ifndef GEOEXPORT_ELEMENTS_ARCS_H
#define GEOEXPORT_ELEMENTS_ARCS_H

#include <cstdint>

#include <tuple>

#include "fileio/binio.h"
#include "geoexport.h"
#include "geom/matrix.h"
#include "geom/vector.h"

struct CircleRecord {
    uint32_t attr_index;
    // 1 when the record was read from a file: its radius is written back as
    // the file held it, bit for bit. A created circle's file holds |radius|.
    uint8_t radius_as_read;
    Vect3d centre;
    double radius;  // as passed (sign included) or as read
    Vect3d normal;  // as passed, neither normalised nor tested
};

struct ArcRecord {
    uint32_t attr_index;
    Vect3d centre;
    double radius;       // signed: the sign is the sense
    Mat3 orientation;    // the arc's plane to the world
    double start_angle;  // normalised at creation; as read from a file
    double end_angle;
    Vect3d start_point;  // derived, world coordinates
    Vect3d end_point;    // derived
    float mid_point[3];  // derived, rounded to float
    uint8_t is_3d;       // derived: orientation differs bytewise from the identity
    char user_flag;      // the host's, never interpreted
};

static_assert(sizeof(void *) != 4 || sizeof(CircleRecord) <= 64, "circle record");
static_assert(sizeof(void *) != 4 || sizeof(ArcRecord) <= 192, "arc record");

// File records, fixed size: "lddddddd" and "ldddddddddddddddc".
inline constexpr char kCircleLetters[] = "lddddddd";  // centre, |radius|, normal
template <class R>
auto Circle_Fields(R &r) {
    return std::tie(r.attr_index, r.centre.x, r.centre.y, r.centre.z, r.radius, r.normal.x, r.normal.y,
                    r.normal.z);
}
// An arc's record by file version: from 129 on, the user flag ends it;
// before, it has none; at 100, three spare doubles stand for the
// orientation.
constexpr uint16_t kArcVersionNoOrientation = 100;
constexpr uint16_t kArcVersionUserFlag = 129;
inline constexpr char kArcLetters[] = "ldddddddddddddddc";
inline constexpr char kArcLettersBefore129[] = "lddddddddddddddd";
inline constexpr char kArcLetters100[] = "lddddddddd";
template <class R>
auto Arc_Fields_Before129(R &r) {
    auto &m = r.orientation;
    return std::tie(r.attr_index, r.centre.x, r.centre.y, r.centre.z, r.radius, m[0], m[1], m[2], m[3], m[4],
                    m[5], m[6], m[7], m[8], r.start_angle, r.end_angle);
}
template <class R>
auto Arc_Fields(R &r) {
    return std::tuple_cat(Arc_Fields_Before129(r), std::tie(r.user_flag));
}
constexpr int kCircleFileBytes = Bin_Letters_Size(kCircleLetters);
constexpr int kArcFileBytes = Bin_Letters_Size(kArcLetters);

int16_t Circle_Write(GeoFile *stream, int16_t *section_flag);
int16_t Arc_Write(GeoFile *stream, int16_t *section_flag);
int16_t Circle_Read(GeoFile *stream, uint16_t version, uint32_t count);
// The layout depends on the file version: 100; below 129; 129 and above.
int16_t Arc_Read(GeoFile *stream, uint16_t version, uint32_t count);

// The angles of the arc as its creator keeps them: the stored ones when they
// are already so (the start in [0, 2pi], the end too or a full turn from
// it), else brought there as at creation. A record read from a file keeps
// the angles the file gave; its derived fields, its box and its reduction
// follow these.
void Arc_Sweep_Angles(const ArcRecord &r, double *start, double *end);

// Derives is_3d and the points of an arc filled from a file, from its own
// fields (which it leaves as they are), and stores it as record index. The
// index, or -1.
int32_t Arc_Complete_Record(uint32_t index, ArcRecord *record);

// *out := arc, rewritten with the identity orientation when the arc is
// flagged 3D but lies in a horizontal plane. 1 when *out is 2D, else 0.
// REQUIRES: out is not &arc.
int16_t Arc_Reduce_2d(const ArcRecord &arc, ArcRecord *out);

#endif
