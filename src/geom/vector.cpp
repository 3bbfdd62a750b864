// Scalar helpers and vector operations; see vector.h.
#include "geom/vector.h"

#include <cmath>

double Deg_To_Rad(double deg) {
    // Multiplying before dividing fixes the rounding; a precomputed kPi / 180 could change the
    // last bit.
    const double scaled = deg * kPi;
    return scaled / 180.0;
}

void Vect3d_Copy(Vect3d *dst, const Vect3d *src) { *dst = *src; }

void Vect3d_Cross(Vect3d *out, const Vect3d *a, const Vect3d *b) {
    // x is stored before the y and z lines read a->x and b->x, so an aliased out would corrupt
    // both.
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}
