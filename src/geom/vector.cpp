// Scalar helpers and vector operations; see vector.h.
#include "geom/vector.h"

#include <cmath>

short Tol_Equal(double a, double b) {
    const double d = a - b;
    return std::fabs(d) < EqualTolerance ? 1 : 0;
}

short Tol_Equal_F(float a, float b) {
    const double d = static_cast<double>(a) - static_cast<double>(b);
    return std::fabs(d) < EqualTolerance ? 1 : 0;
}

double Dist3d(double x1, double y1, double z1, double x2, double y2, double z2) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double dz = z2 - z1;
    double sum = dx * dx;
    sum += dy * dy;
    sum += dz * dz;
    return std::sqrt(sum);
}

double Deg_To_Rad(double deg) {
    const double scaled = deg * kPi;
    return scaled / 180.0;
}

double Sign_D(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;  // also for -0.0, which compares equal to zero
}

void Min_Max_Update(double v, double *min, double *max) {
    if (v < *min) *min = v;
    if (v > *max) *max = v;
}

int In_Interval_Tol(double v, double a, double b, double tol) {
    if (a > b) return (b - tol <= v && v <= a + tol) ? 1 : 0;
    return (a - tol <= v && v <= b + tol) ? 1 : 0;
}

void Vect3d_Copy(Vect3d *dst, const Vect3d *src) { *dst = *src; }

void Vect3d_Add(Vect3d *a, const Vect3d *b) {
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
}

void Vect3d_Cross(Vect3d *out, const Vect3d *a, const Vect3d *b) {
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

double Vect3d_Dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
