// models.cpp -- models (reference frames).
#include "db/models.h"

#include "db/attributes.h"
#include "db/creation.h"
#include "db/registry.h"
#include "geom/matrix.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

void Model_Derive_Frames(ModelRecord *r, const ModelRecord *parent) {
    if (parent == nullptr) {
        Mat4_Copy(r->mat_tot, r->mat_local);
    } else {
        Mat4_Mult(r->mat_tot, parent->mat_tot, r->mat_local);
    }
    // A singular frame has no inverse: zeros, as in a model's fresh record.
    for (double &v : r->mat_inv) v = 0.0;
    Mat4_Inverse(r->mat_inv, r->mat_tot);
}

int32_t Model_Create(const double *mat, int32_t parent) {
    if (mat == nullptr) return -1;
    // The parent must be a model that exists, temporary or confirmed.
    const TypeDescriptor &models = TypeDescriptors[kTypeModel];
    if (parent < -1 || (parent >= 0 && static_cast<uint32_t>(parent) >= models.count)) return -1;

    Creation c;
    if (!Creation_Begin(&c, kTypeModel)) return -1;
    // A model's block names its parent.
    c.attributes->group_links = 0;
    c.attributes->model = parent;
    ModelRecord r{};
    r.attr_index = c.attr_index;
    Mat4_Copy(r.mat_local, mat);
    const auto *p =
        parent == -1
            ? nullptr
            : static_cast<const ModelRecord *>(Dbf_Get_Record(kTypeModel, static_cast<uint32_t>(parent)));
    Model_Derive_Frames(&r, p);
    return Creation_Commit(c, &r, sizeof r);
}

int32_t DB_Create_Model_Tmp(const double *mat, int32_t parent) {
    const FpExportScope fp_scope;
    return Model_Create(mat, parent);
}
