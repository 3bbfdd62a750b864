// splines.cpp -- curve splines (type 5) over runs of poles (type 31): their
// creation, the analytic box of the curve, and their file records.
#include "elements/splines.h"

#include <cmath>
#include <cstring>

#include "db/creation.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

int16_t PoleBufferCount = 0;

namespace {

constexpr int kMinPoles = 3;  // fewer give no start and end point

// Coordinate j of pole k as loaded in PoleBuffer.
inline double Pole_Coord(int32_t k, int j) { return PoleBuffer[3 * k + j]; }

// Coordinate j of the curve point where segment k begins (its knot):
// C(k, 0) = (P(k) + 4·P(k+1) + P(k+2)) / 6. Knot n-3 is the curve's end.
double Knot_Coord(int32_t k, int j) {
    return (Pole_Coord(k, j) + 4.0 * Pole_Coord(k + 1, j) + Pole_Coord(k + 2, j)) / 6.0;
}

// True when a spline of these poles can have its box computed: enough
// poles, no more than PoleBuffer holds, all of them in the pole table.
bool Spline_Poles_Loadable(int32_t nb_pts, int32_t first_pole) {
    if (PoleBuffer == nullptr) return false;
    if (nb_pts < kMinPoles || nb_pts > kPoleBufferEntries || first_pole < 0) return false;
    const uint64_t end = static_cast<uint64_t>(first_pole) + static_cast<uint64_t>(nb_pts);
    return end <= TypeDescriptors[kTypePole].count;
}

// Index arithmetic of the readers: a file index shifted past the records
// already confirmed, wrapping as the 32-bit field does rather than
// overflowing.
int32_t Rebased(int32_t index, uint32_t confirmed) {
    return static_cast<int32_t>(static_cast<uint32_t>(index) + confirmed);
}

// Merges the interior extremes of segment s in coordinate j into [*lo, *hi].
void Segment_Extremes(int32_t s, int j, double *lo, double *hi) {
    const double p0 = Pole_Coord(s, j), p1 = Pole_Coord(s + 1, j);
    const double p2 = Pole_Coord(s + 2, j), p3 = Pole_Coord(s + 3, j);
    // A segment lies in the hull of its poles: inside the box, nothing to find.
    if (In_Interval_Tol(p0, *lo, *hi, 0.0) && In_Interval_Tol(p1, *lo, *hi, 0.0) &&
        In_Interval_Tol(p2, *lo, *hi, 0.0) && In_Interval_Tol(p3, *lo, *hi, 0.0)) {
        return;
    }
    // The derivative is proportional to A·t² + 2B·t + K.
    const double a = (p3 - p0) + 3.0 * (p1 - p2);
    const double b = (p0 + p2) - 2.0 * p1;
    const double k = p2 - p0;
    double candidates[2];
    int count = 0;
    if (a != 0.0) {
        const double d = b * b - a * k;
        if (d == 0.0) {
            candidates[count++] = -b / a;
        } else if (d > 0.0) {
            const double r = std::sqrt(d);
            candidates[count++] = (-b + r) / a;
            candidates[count++] = (-b - r) / a;
        }
    } else if (b != 0.0) {
        candidates[count++] = -k / (2.0 * b);
    }
    for (int c = 0; c < count; ++c) {
        const double t = candidates[c];
        // Strictly inside: the segment's ends are knots, already merged.
        if (std::fabs(t - 0.5) < 0.5) {
            Min_Max_Update(C_Spline_Eval(static_cast<int16_t>(s), t, static_cast<int16_t>(j)), lo, hi);
        }
    }
}

}  // namespace

int32_t db_Create_Pole_C_Tmp(const double xyz[3]) {
    const FpExportScope fp_scope;
    if (xyz == nullptr) return -1;
    PoleRecord rec{};
    rec.point = Vect3d{xyz[0], xyz[1], xyz[2]};
    Creation c;
    if (!Creation_Begin(&c, kTypePole)) return -1;
    return Creation_Commit(c, &rec, sizeof rec);
}

int32_t db_Create_C_Spline_Tmp(char type, int16_t nb_pts, int32_t first_pole, int32_t point_index,
                               const ElementAttributes *attributes) {
    const FpExportScope fp_scope;
    // Everything is checked before the attribute block is reserved, so a
    // refused spline counts nothing and its box is never computed from
    // poles that are not there.
    if (attributes == nullptr || !Spline_Poles_Loadable(nb_pts, first_pole)) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeSpline)) return -1;
    // The spline takes a copy of the block given, not the default one.
    std::memcpy(c.attributes, attributes, sizeof *c.attributes);
    SplineRecord rec{};
    rec.attr_index = c.attr_index;
    rec.type = static_cast<int8_t>(type);
    rec.nb_pts = nb_pts;
    rec.first_pole = first_pole;
    rec.point_index = point_index;
    const int32_t s = Creation_Commit(c, &rec, sizeof rec);
    if (s == -1) return -1;
    C_Spline_Extents(s);
    return s;
}

void C_Spline_Basis(double t, double *b0, double *b1, double *b2, double *b3) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    *b0 = (1.0 - 3.0 * t + 3.0 * t2 - t3) / 6.0;
    *b1 = (4.0 - 6.0 * t2 + 3.0 * t3) / 6.0;
    *b2 = (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) / 6.0;
    *b3 = t3 / 6.0;
}

double C_Spline_Eval(int16_t seg, double t, int16_t coord) {
    if (PoleBuffer == nullptr || seg < 0 || seg + 3 >= PoleBufferCount || coord < 0 || coord > 2) {
        return 0.0;
    }
    double b0, b1, b2, b3;
    C_Spline_Basis(t, &b0, &b1, &b2, &b3);
    return b0 * Pole_Coord(seg, coord) + b1 * Pole_Coord(seg + 1, coord) + b2 * Pole_Coord(seg + 2, coord) +
           b3 * Pole_Coord(seg + 3, coord);
}

void C_Spline_Eval_Point(int16_t seg, double t, double out[3]) {
    for (int16_t j = 0; j < 3; ++j) out[j] = C_Spline_Eval(seg, t, j);
}

void C_Spline_Extents(int32_t index) {
    if (index < 0) return;
    auto *rec = static_cast<SplineRecord *>(Dbf_Get_Record(kTypeSpline, static_cast<uint32_t>(index)));
    if (rec == nullptr || !Spline_Poles_Loadable(rec->nb_pts, rec->first_pole)) return;
    const int32_t n = rec->nb_pts;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t pole = static_cast<uint32_t>(rec->first_pole + k);
        if (Dbf_Get(kTypePole, pole, PoleBuffer + 3 * k) != kDbfOk) return;
    }
    PoleBufferCount = static_cast<int16_t>(n);

    double lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
        lo[j] = hi[j] = Knot_Coord(0, j);
        Min_Max_Update(Knot_Coord(n - 3, j), &lo[j], &hi[j]);
    }
    // The joints between segments too: where the curve is stationary at a
    // joint, that joint is an extreme, and the roots there fall on t = 0 and
    // t = 1, which the interior search leaves out.
    for (int32_t k = 1; k < n - 3; ++k) {
        for (int j = 0; j < 3; ++j) Min_Max_Update(Knot_Coord(k, j), &lo[j], &hi[j]);
    }
    for (int32_t s = 0; s + 3 < n; ++s) {
        for (int j = 0; j < 3; ++j) Segment_Extremes(s, j, &lo[j], &hi[j]);
    }
    // Rounded to float as every box is, a NaN as the one NaN (extents.h).
    rec->extents = Extents{Extents_Float(lo[0]), Extents_Float(lo[1]), Extents_Float(lo[2]),
                           Extents_Float(hi[0]), Extents_Float(hi[1]), Extents_Float(hi[2])};
}

int16_t Spline_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<SplineRecord>(stream, kTypeSpline, kElementTick, FixedBytes<kSplineFileBytes>{},
                                       [](uint8_t *out, const SplineRecord &r) {
                                           return Encode_Fields<kSplineLetters>(out, Spline_Fields(r));
                                       });
}

int16_t Pole_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<PoleRecord>(
        stream, kTypePole, 100, FixedBytes<kPoleFileBytes>{},
        [](uint8_t *out, const PoleRecord &r) { return Encode_Fields<kPoleLetters>(out, Pole_Fields(r)); });
}

int16_t Spline_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<SplineRecord>(stream, kTypeSpline, count, [](GeoFile *f, SplineRecord &r) -> int16_t {
        // The box comes from the file; the poles may not have been read yet.
        if (Read_Fields<kSplineLetters>(f, Spline_Fields(r)) != Bin_Letters_Count(kSplineLetters)) {
            return kFileShortRead;
        }
        r.first_pole = Rebased(r.first_pole, TypeDescriptors[kTypePole].confirmed);
        if (r.point_index != -1)
            r.point_index = Rebased(r.point_index, TypeDescriptors[kTypePoint].confirmed);
        return kFileOk;
    });
}

int16_t Pole_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<PoleRecord>(stream, kTypePole, count, [](GeoFile *f, PoleRecord &r) -> int16_t {
        return Read_Fields<kPoleLetters>(f, Pole_Fields(r)) == Bin_Letters_Count(kPoleLetters)
                   ? kFileOk
                   : kFileShortRead;
    });
}
