// matrix.h -- 4x4 homogeneous transforms (Mat4) and 3x3 plane orientations (Mat3).
#ifndef GEOM_MATRIX_H
#define GEOM_MATRIX_H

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
void Mat4_Apply_Point(Vect3d *out, const double *m, const Vect3d *p);

// *out := R * v, translation ignored. out may alias v.
void Mat4_Apply_Vector(Vect3d *out, const double *m, const Vect3d *v);

// dst := m^-1 (full 4x4, by cofactors). Returns 1, or 0 when the determinant
// is exactly 0.0, in which case dst is left untouched. dst may alias m.
int Mat4_Inverse(double *dst, const double *m);

// Determinant of the rows (a, b, c), (d, e, f), (g, h, i).
double Det3x3(double a, double b, double c, double d, double e, double f, double g, double h, double i);

// m := right-handed rotation by angle (radians) about world X (axis 0),
// Y (1) or Z (2). Any other axis gives the identity.
void Mat4_Set_Axis_Rotation(double *m, int axis, double angle);

// m := Rot(axis, angle) * m: the rotation acts after what m already did.
void Mat4_Rotate_Axis(double *m, int axis, double angle);

// m3 := 3x3 identity (the world XY plane). Returns m3.
double *Mat3_Set_Ident(double *m3);

// *out := m3 * v. out may alias v.
void Mat3_Apply(Vect3d *out, const double *m3, const Vect3d *v);

// m := [m3 | t ; 0 0 0 1].
void Mat4_From_Mat3(double *m, const double *m3, const Vect3d *t);

#endif  // GEOM_MATRIX_H
