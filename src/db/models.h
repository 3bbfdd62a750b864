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

// Derives a model's absolute and inverse matrices from its mat_local, as its
// creation does: mat_tot := parent's mat_tot * mat_local (mat_local itself
// when parent is null); mat_inv := the inverse of mat_tot, or all zeros when
// mat_tot is singular.
void Model_Derive_Frames(ModelRecord *r, const ModelRecord *parent);

// Creates a model placed by mat in its parent's frame (-1: the world), as
// DB_Create_Model_Tmp does. Its index, or -1.
int32_t Model_Create(const double *mat, int32_t parent);

#endif
