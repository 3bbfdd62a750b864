// vector.h -- tolerances, scalar helpers and 3D vector operations shared by all geometry.
#ifndef GEOEXPORT_GEOM_VECTOR_H
#define GEOEXPORT_GEOM_VECTOR_H

#include <cmath>

// A point or a direction: three doubles, x then y then z, nothing else.
struct Vect3d {
    double x, y, z;
};
static_assert(sizeof(Vect3d) == 3 * sizeof(double), "Vect3d must be exactly three doubles");

// Absolute tolerance of coordinate and angle equality (Tol_Equal), and the
// distance under which a point counts as lying on an arc's end point.
inline constexpr double EqualTolerance = 0.0001;
// Slack allowed at both ends of an arc's sweep (Angle_In_Sweep).
inline constexpr double AngleTolerance = 0.00001;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kTwoPi = 6.283185307179586;

// std::atan2(y, x), the directions along an axis answered without the call,
// with the values that every atan2 of IEEE arithmetic gives them (C Annex
// F): y itself (+0 or -0) for y zero and x positive, and +pi/2 or -pi/2 for
// x zero (either sign) and y nonzero, infinite included. NaN goes to the
// call. Elements along the world's axes meet these cases on every extents.
inline double Direction_Angle(double y, double x) {
    if (x == 0.0) {
        if (y > 0.0) return kHalfPi;
        if (y < 0.0) return -kHalfPi;
    } else if (y == 0.0 && x > 0.0) {
        return y;
    }
    return std::atan2(y, x);
}

// 1 when |a - b| < EqualTolerance (strictly), else 0.
inline short Tol_Equal(double a, double b) {
    const double d = a - b;
    return std::fabs(d) < EqualTolerance ? 1 : 0;
}
// Tol_Equal on two floats, the difference taken in double.
inline short Tol_Equal_F(float a, float b) {
    const double d = static_cast<double>(a) - static_cast<double>(b);
    return std::fabs(d) < EqualTolerance ? 1 : 0;
}

// Euclidean distance between (x1, y1, z1) and (x2, y2, z2).
inline double Dist3d(double x1, double y1, double z1, double x2, double y2, double z2) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double dz = z2 - z1;
    double sum = dx * dx;
    sum += dy * dy;
    sum += dz * dz;
    return std::sqrt(sum);
}

// Degrees to radians: deg * pi / 180.
double Deg_To_Rad(double deg);

// 1.0, 0.0 or -1.0 as x is positive, zero (either sign) or negative.
inline double Sign_D(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;  // also for -0.0, which compares equal to zero
}

// Lowers *min to v and raises *max to v where v lies beyond them; the two
// tests are independent, so an empty range (*min > *max) takes v for both.
inline void Min_Max_Update(double v, double *min, double *max) {
    if (v < *min) *min = v;
    if (v > *max) *max = v;
}

// 1 when v lies within [min(a, b) - tol, max(a, b) + tol], bounds included.
inline int In_Interval_Tol(double v, double a, double b, double tol) {
    if (a > b) return (b - tol <= v && v <= a + tol) ? 1 : 0;
    return (a - tol <= v && v <= b + tol) ? 1 : 0;
}

// *dst := *src.
void Vect3d_Copy(Vect3d *dst, const Vect3d *src);
// *a := *a + *b.
inline void Vect3d_Add(Vect3d *a, const Vect3d *b) {
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
}
// *out := *a x *b.
// REQUIRES: out is distinct from a and b.
void Vect3d_Cross(Vect3d *out, const Vect3d *a, const Vect3d *b);

// Dot product of two triples of doubles. Takes raw triples so that the first
// three elements of a matrix row can be the first operand.
inline double Vect3d_Dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Vect3d_Dot(const Vect3d *a, const Vect3d *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

#endif  // GEOEXPORT_GEOM_VECTOR_H
