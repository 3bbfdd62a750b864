// Bounding boxes; see extents.h.
#include "geom/extents.h"

namespace {

// Lowers *lo to o_lo and raises *hi to o_hi where they lie beyond; 1 when
// either bound moved.
int Widen_Range(float o_lo, float o_hi, float *lo, float *hi) {
    int changed = 0;
    if (o_lo < *lo) {
        *lo = o_lo;
        changed = 1;
    }
    if (o_hi > *hi) {
        *hi = o_hi;
        changed = 1;
    }
    return changed;
}

}  // namespace

int Extents_Add_Extents(Extents *e, Extents o) {
    if (Extents_Is_Empty(e)) {
        // A box read from a file keeps its own bits; a copy of it here takes
        // the one NaN, as every box this library fills.
        *e = Extents{Extents_Float(o.min_x), Extents_Float(o.min_y), Extents_Float(o.min_z),
                     Extents_Float(o.max_x), Extents_Float(o.max_y), Extents_Float(o.max_z)};
        return 1;
    }
    int changed = Widen_Range(o.min_x, o.max_x, &e->min_x, &e->max_x);
    changed |= Widen_Range(o.min_y, o.max_y, &e->min_y, &e->max_y);
    changed |= Widen_Range(o.min_z, o.max_z, &e->min_z, &e->max_z);
    return changed;
}
