// matrix.h -- 4x4 homogeneous transforms (Mat4) and 3x3 plane orientations (Mat3).
#ifndef GEOEXPORT_GEOM_MATRIX_H
#define GEOEXPORT_GEOM_MATRIX_H

#include "geoexport.h"  // Mat4, Mat4_Set_Ident
#include "geom/vector.h"

// Both matrix kinds are row-major; element (r, c) of a Mat4 is m[4 * r + c],
// of a Mat3 m3[3 * r + c]. Points are column vectors: p' = M * (x, y, z, 1),
// so the translation sits in column 3 (m[3], m[7], m[11]) and a product a * b
// applies b first. Row 3 is never read when applying a matrix.
//
// A Mat3 maps an element's plane coordinates to world directions: its
// columns are the plane's X axis, Y axis and normal.
typedef double Mat3[9];

// m := identity. The export Mat4_Set_Ident (geoexport.h) wraps it.
void Mat4_Identity(double *m);

// dst := src, 16 doubles.
void Mat4_Copy(double *dst, const double *src);

// dst := a * b. dst may alias a or b.
void Mat4_Mult(double *dst, const double *a, const double *b);

// *out := R * p + T, with R the upper-left 3x3 block and T column 3.
// out may alias p.
inline void Mat4_Apply_Point(Vect3d *out, const double *m, const Vect3d *p) {
    // All three read the untouched input before out is written.
    const double v[3] = {p->x, p->y, p->z};
    const double x = Vect3d_Dot(&m[0], v) + m[3];
    const double y = Vect3d_Dot(&m[4], v) + m[7];
    const double z = Vect3d_Dot(&m[8], v) + m[11];
    out->x = x;
    out->y = y;
    out->z = z;
}

// *out := the 3x3 block whose rows start at rows[0], rows[Stride] and
// rows[2 * Stride], times v. out may alias v.
template <int Stride>
inline void Apply_Rows(Vect3d *out, const double *rows, const Vect3d *v) {
    const double w[3] = {v->x, v->y, v->z};
    const double x = Vect3d_Dot(&rows[0], w);
    const double y = Vect3d_Dot(&rows[Stride], w);
    const double z = Vect3d_Dot(&rows[2 * Stride], w);
    out->x = x;
    out->y = y;
    out->z = z;
}

// *out := R * v, translation ignored. out may alias v.
inline void Mat4_Apply_Vector(Vect3d *out, const double *m, const Vect3d *v) { Apply_Rows<4>(out, m, v); }

// dst := m^-1 (full 4x4, by cofactors). Returns 1, or 0 when the determinant
// is exactly 0.0, in which case dst is left untouched. dst may alias m.
int Mat4_Inverse(double *dst, const double *m);

// dst := the upper-left 3x3 block of m^-1 as a Mat3 (row-major, 9 doubles),
// bit for bit what Mat4_Inverse puts there; the same return value, and dst
// is left untouched when it returns 0. dst must not overlap m.
int Mat4_Inverse_Linear(double *dst, const double *m);

// Determinant of the rows (a, b, c), (d, e, f), (g, h, i).
inline double Det3x3(double a, double b, double c, double d, double e, double f, double g, double h,
                     double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// m := right-handed rotation by angle (radians) about world X (axis 0),
// Y (1) or Z (2). Any other axis gives the identity.
void Mat4_Set_Axis_Rotation(double *m, int axis, double angle);

// m := Rot(axis, angle) * m: the rotation acts after what m already did.
void Mat4_Rotate_Axis(double *m, int axis, double angle);

// m3 := 3x3 identity (the world XY plane). Returns m3.
inline double *Mat3_Set_Ident(double *m3) {
    for (int k = 0; k < 9; ++k) m3[k] = 0.0;
    m3[0] = m3[4] = m3[8] = 1.0;
    return m3;
}

// *out := m3 * v. out may alias v.
inline void Mat3_Apply(Vect3d *out, const double *m3, const Vect3d *v) { Apply_Rows<3>(out, m3, v); }

// m := [m3 | t ; 0 0 0 1].
inline void Mat4_From_Mat3(double *m, const double *m3, const Vect3d *t) {
    const double tv[3] = {t->x, t->y, t->z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[4 * i + j] = m3[3 * i + j];
        m[4 * i + 3] = tv[i];
    }
    m[12] = 0.0;
    m[13] = 0.0;
    m[14] = 0.0;
    m[15] = 1.0;
}

#endif  // GEOEXPORT_GEOM_MATRIX_H
