// Bounding boxes; see extents.h.
#include "geom/extents.h"

void Extents_Init(Extents *e) {
    e->min_x = kExtentsEmptyBound;
    e->min_y = kExtentsEmptyBound;
    e->min_z = kExtentsEmptyBound;
    e->max_x = -kExtentsEmptyBound;
    e->max_y = -kExtentsEmptyBound;
    e->max_z = -kExtentsEmptyBound;
}

bool Extents_Is_Empty(const Extents *e) { return e->min_x == kExtentsEmptyBound; }

// Widens one axis [*lo, *hi] to v; a new minimum excludes a new maximum.
static int Widen_Axis(double v, float *lo, float *hi) {
    if (v < static_cast<double>(*lo)) {
        *lo = static_cast<float>(v);
        return 1;
    }
    if (v > static_cast<double>(*hi)) {
        *hi = static_cast<float>(v);
        return 1;
    }
    return 0;
}

int Extents_Add_Point(Extents *e, double x, double y, double z) {
    if (Extents_Is_Empty(e)) {
        e->min_x = e->max_x = static_cast<float>(x);
        e->min_y = e->max_y = static_cast<float>(y);
        e->min_z = e->max_z = static_cast<float>(z);
        return 1;
    }
    int changed = 0;
    if (Widen_Axis(x, &e->min_x, &e->max_x)) changed = 1;
    if (Widen_Axis(y, &e->min_y, &e->max_y)) changed = 1;
    if (Widen_Axis(z, &e->min_z, &e->max_z)) changed = 1;
    return changed;
}

int Extents_Add_Extents(Extents *e, Extents o) {
    if (Extents_Is_Empty(e)) {
        *e = o;
        return 1;
    }
    int changed = 0;
    if (o.min_x < e->min_x) {
        e->min_x = o.min_x;
        changed = 1;
    }
    if (o.max_x > e->max_x) {
        e->max_x = o.max_x;
        changed = 1;
    }
    if (o.min_y < e->min_y) {
        e->min_y = o.min_y;
        changed = 1;
    }
    if (o.max_y > e->max_y) {
        e->max_y = o.max_y;
        changed = 1;
    }
    if (o.min_z < e->min_z) {
        e->min_z = o.min_z;
        changed = 1;
    }
    if (o.max_z > e->max_z) {
        e->max_z = o.max_z;
        changed = 1;
    }
    return changed;
}
