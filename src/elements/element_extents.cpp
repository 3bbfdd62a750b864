// element_extents.cpp -- the bounding box of any element, by its kind.
#include "elements/element_extents.h"

#include <cmath>
#include <cstring>

#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "elements/texts.h"
#include "geom/arc.h"
#include "geom/matrix.h"
#include "storage/dbf.h"

namespace {

// The element's record, or null when it does not exist: composite creators
// pass their callers' references on unchecked, so an index beyond the
// type's count (or a slot a failed read left behind) must not be read.
const void *Existing_Record(int16_t type, int32_t index) {
    if (!Type_In_Range(type) || index < 0) return nullptr;
    if (static_cast<uint32_t>(index) >= TypeDescriptors[type].count) return nullptr;
    return Dbf_Get_Record(type, static_cast<uint32_t>(index));
}

// Angle_In_Sweep raises a direction by one turn at most, so it misses part
// of a full turn that starts beyond pi, or reads one stored as s to s - 2pi
// as empty. A full turn passes through every direction.
bool Is_Full_Turn(const ArcRecord &w) {
    return Tol_Equal(std::fabs(w.end_angle - w.start_angle), kTwoPi) != 0;
}

// cos and sin of the quarter turns k * pi / 2, k = 0 to 3, then of -pi / 2
// and -0, as the maths library gives them (not exactly 0 and 1 away from
// k = 0), worked out once. They are the angles at which the extents of an
// arc in a plane along the world's axes look for its extremes.
constexpr int kTableAngles = 6;
struct QuarterTurns {
    double angle[kTableAngles], cos[kTableAngles], sin[kTableAngles];
};

QuarterTurns Compute_Quarter_Turns() {
    QuarterTurns q;
    const double angles[kTableAngles] = {0 * kHalfPi, 1 * kHalfPi, 2 * kHalfPi, 3 * kHalfPi, -kHalfPi, -0.0};
    for (int k = 0; k < kTableAngles; ++k) {
        // Through a volatile so that the compiler calls the library as each
        // arc's extents did, rather than folding in its own values.
        volatile double angle = angles[k];
        const double theta = angle;
        q.angle[k] = theta;
        q.cos[k] = std::cos(theta);
        q.sin[k] = std::sin(theta);
    }
    return q;
}

const QuarterTurns &Quarter_Turns() {
    static const QuarterTurns q = Compute_Quarter_Turns();
    return q;
}

// cos and sin of theta: from the table when theta is one of its angles bit
// for bit (-0 is not +0: their sines differ), else from the library.
void Cos_Sin(double theta, double *c, double *s) {
    const QuarterTurns &q = Quarter_Turns();
    for (int k = 0; k < kTableAngles; ++k) {
        if (theta == q.angle[k] && std::signbit(theta) == std::signbit(q.angle[k])) {
            *c = q.cos[k];
            *s = q.sin[k];
            return;
        }
    }
    *c = std::cos(theta);
    *s = std::sin(theta);
}

void Add_Arc(Extents *e, const ArcRecord &record) {
    // An arc read from a file keeps the angles the file gave: it is bounded
    // as the arc its creator would have kept, whose angles are normalised.
    double start, end;
    Arc_Sweep_Angles(record, &start, &end);
    ArcRecord swept;
    const bool same = std::memcmp(&start, &record.start_angle, sizeof start) == 0 &&
                      std::memcmp(&end, &record.end_angle, sizeof end) == 0;
    if (!same) {
        swept = record;
        swept.start_angle = start;
        swept.end_angle = end;
    }
    const ArcRecord &arc = same ? record : swept;
    // A 2D arc is its own reduction: no copy of it is needed.
    ArcRecord reduced;
    if (arc.is_3d != 0) Arc_Reduce_2d(arc, &reduced);
    const ArcRecord &w = arc.is_3d != 0 ? reduced : arc;
    Extents_Add_Point(e, w.start_point.x, w.start_point.y, w.start_point.z);
    Extents_Add_Point(e, w.end_point.x, w.end_point.y, w.end_point.z);

    const bool full = Is_Full_Turn(w);
    const double r = std::fabs(w.radius);
    const Vect3d c = w.centre;
    if (w.is_3d == 0) {
        const QuarterTurns &q = Quarter_Turns();
        for (int k = 0; k < 4; ++k) {
            const double px = c.x + r * q.cos[k];
            const double py = c.y + r * q.sin[k];
            if (full || Angle_In_Sweep(px, py, c.x, c.y, w.start_angle, w.end_angle, w.radius) == 1) {
                Extents_Add_Point(e, px, py, c.z);
            }
        }
        return;
    }

    Mat4 m;
    Mat3 n;  // the linear part of m's inverse: world directions into the plane
    Mat4_From_Mat3(m, w.orientation, &w.centre);
    // Without an inverse the axes cannot be seen in the arc's plane: the
    // end points are all that is known to bound it.
    if (Mat4_Inverse_Linear(n, m) == 0) return;
    for (int axis = 0; axis < 3; ++axis) {
        Vect3d unit{0.0, 0.0, 0.0};
        (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1.0;
        Vect3d v;
        Mat3_Apply(&v, n, &unit);
        // The directions in which the circle reaches its extremes along the axis.
        double theta = (v.x == 0.0 && v.y == 0.0) ? 0.0 : Direction_Angle(v.y, v.x);
        for (int j = 0; j < 2; ++j) {
            double cos_theta, sin_theta;
            Cos_Sin(theta, &cos_theta, &sin_theta);
            const Vect3d p{r * cos_theta, r * sin_theta, 0.0};
            if (full || Angle_In_Sweep(p.x, p.y, 0.0, 0.0, w.start_angle, w.end_angle, w.radius) == 1) {
                Vect3d world;
                Mat4_Apply_Point(&world, m, &p);
                Extents_Add_Point(e, world.x, world.y, world.z);
            }
            theta += kPi;
        }
    }
}

// Each character is a square of side height, on the clockwise side of the
// direction of writing.
void Add_Text(Extents *e, const TextRecord &t) {
    const double n = t.text != nullptr ? static_cast<double>(std::strlen(t.text)) : 0.0;
    const double h = t.height;
    const double ux = t.x_axis[0], uy = t.x_axis[1];
    const double x0 = t.x, y0 = t.y;
    const double x1 = x0 + n * h * ux, y1 = y0 + n * h * uy;
    const double x2 = x1 + h * uy, y2 = y1 - h * ux;
    const double x3 = x2 - n * h * ux, y3 = y2 - n * h * uy;
    Extents_Add_Point(e, x0, y0, 0.0);
    Extents_Add_Point(e, x1, y1, 0.0);
    Extents_Add_Point(e, x2, y2, 0.0);
    Extents_Add_Point(e, x3, y3, 0.0);
}

}  // namespace

void Element_Extents_Add(Extents *e, int16_t type, int32_t index) {
    const ElementKind *kind = Type_Kind(type);
    if (kind == nullptr || kind->extents == nullptr) return;  // nothing to bound
    const void *record = Existing_Record(type, index);
    if (record != nullptr) kind->extents(e, record);
}

void Point_Extents(Extents *e, const void *record) {
    const auto &p = *static_cast<const PointRecord *>(record);
    Extents_Add_Point(e, p.point.x, p.point.y, p.point.z);
}

void Segment_Extents(Extents *e, const void *record) {
    const auto &s = *static_cast<const SegmentRecord *>(record);
    Extents_Add_Point(e, s.start_point.x, s.start_point.y, s.start_point.z);
    Extents_Add_Point(e, s.end_point.x, s.end_point.y, s.end_point.z);
}

void Circle_Extents(Extents *e, const void *record) {
    // The circle laid in the horizontal plane through its centre.
    const auto &c = *static_cast<const CircleRecord *>(record);
    Extents_Add_Point(e, c.centre.x + c.radius, c.centre.y + c.radius, c.centre.z);
    Extents_Add_Point(e, c.centre.x - c.radius, c.centre.y - c.radius, c.centre.z);
}

void Arc_Extents(Extents *e, const void *record) { Add_Arc(e, *static_cast<const ArcRecord *>(record)); }

void Text_Extents(Extents *e, const void *record) { Add_Text(e, *static_cast<const TextRecord *>(record)); }
