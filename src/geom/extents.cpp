// Bounding boxes; see extents.h.
#include "geom/extents.h"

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
