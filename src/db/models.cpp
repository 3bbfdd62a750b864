// models.cpp -- models (reference frames).
#include "db/models.h"

#include "db/attributes.h"
#include "db/registry.h"
#include "geom/matrix.h"
#include "storage/dbf.h"

int32_t DB_Create_Model_Tmp(const double *mat, int32_t parent) {
    if (mat == nullptr) return -1;
    // The parent must be a model that exists, temporary or confirmed.
    const TypeDescriptor &models = TypeDescriptors[kTypeModel];
    if (parent < -1 || (parent >= 0 && static_cast<uint32_t>(parent) >= models.count)) return -1;

    const uint32_t a = TypeDescriptors[kTypeAttributes].count;
    auto *block = static_cast<ElementAttributes *>(Dbf_Alloc_Record(kTypeAttributes, a));
    if (block == nullptr) return -1;
    const uint32_t n = models.count;
    auto *r = static_cast<ModelRecord *>(Dbf_Alloc_Record(kTypeModel, n));
    if (r == nullptr) return -1;

    r->attr_index = static_cast<int32_t>(a);
    Mat4_Copy(r->mat_local, mat);
    block->group_links = 0;
    block->model = parent;
    if (parent == -1) {
        Mat4_Copy(r->mat_tot, r->mat_local);
    } else {
        const auto *p =
            static_cast<const ModelRecord *>(Dbf_Get_Record(kTypeModel, static_cast<uint32_t>(parent)));
        Mat4_Mult(r->mat_tot, p->mat_tot, r->mat_local);
    }
    // A singular frame keeps mat_inv as it was: zero bytes in a new block.
    Mat4_Inverse(r->mat_inv, r->mat_tot);

    TypeDescriptors[kTypeAttributes].count += 1;
    TypeDescriptors[kTypeModel].next_number += 1;
    TypeDescriptors[kTypeModel].count += 1;
    return static_cast<int32_t>(n);
}
