// splines.h -- curve splines (type 5): uniform cubic B-splines over a run
// of pole records (type 31), with the curve's box found analytically.
#ifndef GEOEXPORT_ELEMENTS_SPLINES_H
#define GEOEXPORT_ELEMENTS_SPLINES_H

#include <cstdint>

#include <tuple>

#include "fileio/binio.h"
#include "geoexport.h"
#include "geom/extents.h"
#include "geom/vector.h"

struct SplineRecord {
    int32_t attr_index;
    int8_t type;          // the host's spline type code, not interpreted
    int16_t nb_pts;       // number of poles
    int32_t first_pole;   // index of the first pole in table 31
    int32_t point_index;  // an associated point (type 0), or -1
    Extents extents;      // box of the curve, computed at creation
};

struct PoleRecord {
    Vect3d point;
};

static_assert(sizeof(void *) != 4 || sizeof(SplineRecord) <= 40, "spline record");
static_assert(sizeof(PoleRecord) == 24, "pole record");

// File records, fixed size: "lcill" + extents, and "ddd".
// A spline's record ends with its box; a pole is its point alone.
inline constexpr char kSplineLetters[] =
    "lcill"
    "ffffff";
template <class R>
auto Spline_Fields(R &r) {
    auto &e = r.extents;
    return std::tie(r.attr_index, r.type, r.nb_pts, r.first_pole, r.point_index, e.min_x, e.min_y, e.min_z,
                    e.max_x, e.max_y, e.max_z);
}
inline constexpr char kPoleLetters[] = "ddd";
template <class R>
auto Pole_Fields(R &r) {
    return std::tie(r.point.x, r.point.y, r.point.z);
}
constexpr int kSplineFileBytes = Bin_Letters_Size(kSplineLetters);
constexpr int kPoleFileBytes = Bin_Letters_Size(kPoleLetters);

// The poles of the spline whose box was computed last, loaded into
// PoleBuffer as entries 0 .. PoleBufferCount-1.
extern int16_t PoleBufferCount;

void C_Spline_Basis(double t, double *b0, double *b1, double *b2, double *b3);
// Coordinate coord (0 x, 1 y, 2 z) of segment seg at t, from PoleBuffer.
// 0 when the segment's four poles are not all loaded or coord is not 0 to 2.
double C_Spline_Eval(int16_t seg, double t, int16_t coord);
void C_Spline_Eval_Point(int16_t seg, double t, double out[3]);
// Computes the box of spline index and stores it in the record. A record
// whose poles cannot all be loaded (fewer than 3 or more than PoleBuffer
// holds, a pole that does not exist, no PoleBuffer) is left unchanged.
void C_Spline_Extents(int32_t index);

int16_t Spline_Write(GeoFile *stream, int16_t *section_flag);
int16_t Pole_Write(GeoFile *stream, int16_t *section_flag);
int16_t Spline_Read(GeoFile *stream, uint16_t version, uint32_t count);
int16_t Pole_Read(GeoFile *stream, uint16_t version, uint32_t count);

#endif
