// models.h -- models: reference frames placed relative to a parent model.
#ifndef GEOEXPORT_DB_MODELS_H
#define GEOEXPORT_DB_MODELS_H

#include <cstdint>

#include "geoexport.h"

// The row of table 8. The parent is not stored here: it is the model field
// of the model's own attribute block (-1 for none).
struct ModelRecord {
    int32_t attr_index;
    Mat4 mat_local;  // the placement given at creation, in the parent's frame
    Mat4 mat_tot;    // the absolute matrix: parent's mat_tot * mat_local
    Mat4 mat_inv;    // the inverse of mat_tot; zero when mat_tot is singular
};

// On the 32-bit host the record fits the size its table is registered with.
static_assert(sizeof(void *) != 4 || sizeof(ModelRecord) <= 392, "model record");

#endif
