// Tests of models: placement, absolute and inverse matrices, parents.
#include "db/models.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database.h"
#include "db/registry.h"
#include "storage/dbf.h"

namespace {

// Checks how a model's absolute and inverse matrices follow from its own placement and its
// parent's. Tests build a placement with Translation, pass it to DB_Create_Model_Tmp and read the
// stored record back through Model. Index 0 is the identity model, so created models start at 1,
// and a parent has to exist before its child.
class ModelsTest : public FreshDatabase {
protected:
    // Matrices are stored by rows, so the translation is the last element of the first three rows:
    // 3, 7 and 11.
    static void Translation(double *m, double x, double y, double z) {
        Mat4_Set_Ident(m);
        m[3] = x;
        m[7] = y;
        m[11] = z;
    }
    static const ModelRecord &Model(int32_t index) {
        return *static_cast<const ModelRecord *>(Dbf_Get_Record(kTypeModel, static_cast<uint32_t>(index)));
    }
    static void Expect_Matrix(const double *got, const double *want) {
        // The comparison allows for rounding and takes -0.0 as equal to 0.0, which an inverse may
        // contain.
        for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << "element " << k;
    }
};

TEST_F(ModelsTest, TheIdentityModelHasIdentityMatrices) {
    Mat4 id;
    Mat4_Set_Ident(id);
    const ModelRecord &m = Model(0);
    EXPECT_EQ(m.attr_index, 0);
    // These two are held to the exact bytes, unlike the inverse below.
    EXPECT_EQ(std::memcmp(m.mat_local, id, sizeof id), 0);
    EXPECT_EQ(std::memcmp(m.mat_tot, id, sizeof id), 0);
    // The inverse by cofactors gives -0.0 off the diagonal: equal in value.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m.mat_inv[k], id[k]) << k;
}

TEST_F(ModelsTest, AModelUnderTheIdentityInvertsItsTranslation) {
    Mat4 t, inverse;
    Translation(t, 1, 2, 3);
    Translation(inverse, -1, -2, -3);
    const int32_t m = DB_Create_Model_Tmp(t, 0);
    ASSERT_EQ(m, 1);
    Expect_Matrix(Model(m).mat_tot, t);
    Expect_Matrix(Model(m).mat_inv, inverse);
    // Block 0 belongs to the identity model, so the next one is taken.
    EXPECT_EQ(Model(m).attr_index, 1);
    // The parent is recorded in the attribute block, not in the model record.
    EXPECT_EQ(DB_Get_Element_Attribute(kTypeModel, m)->model, 0);
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 3u);
}

TEST_F(ModelsTest, TheAbsoluteMatrixComposesTheParentChain) {
    Mat4 a, b, ab, ab_inverse;
    Translation(a, 10, 0, 0);
    Translation(b, 0, 5, 0);
    Translation(ab, 10, 5, 0);
    Translation(ab_inverse, -10, -5, 0);
    const int32_t parent = DB_Create_Model_Tmp(a, -1);
    const int32_t child = DB_Create_Model_Tmp(b, parent);
    ASSERT_EQ(child, 2);
    Expect_Matrix(Model(child).mat_local, b);
    // The absolute matrix is the parent's times the local one: (10, 0, 0) and (0, 5, 0) add up to
    // (10, 5, 0).
    Expect_Matrix(Model(child).mat_tot, ab);
    Expect_Matrix(Model(child).mat_inv, ab_inverse);
}

TEST_F(ModelsTest, ARotatedParentTurnsTheChildsTranslation) {
    // Parent: a quarter turn about Z. Child: translation (1, 0, 0) in it,
    // which lands at (0, 1, 0) in the world.
    Mat4 rot = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat4 t;
    Translation(t, 1, 0, 0);
    // The inner call runs first and its index becomes the parent.
    const int32_t child = DB_Create_Model_Tmp(t, DB_Create_Model_Tmp(rot, -1));
    const double *tot = Model(child).mat_tot;
    EXPECT_DOUBLE_EQ(tot[3], 0.0);
    // The second row of the rotation, (1, 0, 0), times the translation (1, 0, 0) gives 1.
    EXPECT_DOUBLE_EQ(tot[7], 1.0);
    EXPECT_DOUBLE_EQ(tot[1], -1.0);
}

TEST_F(ModelsTest, ASingularMatrixIsAcceptedWithAZeroInverse) {
    Mat4 zero = {};
    // The determinant is 0, so no inverse exists. Creation still succeeds, and zeros in mat_inv
    // mark the case.
    const int32_t m = DB_Create_Model_Tmp(zero, -1);
    ASSERT_EQ(m, 1);
    for (double v : Model(m).mat_inv) EXPECT_EQ(v, 0.0);
}

TEST_F(ModelsTest, AParentThatIsNoModelIsRefusedWithNothingCounted) {
    Mat4 t;
    Mat4_Set_Ident(t);
    const uint32_t attrs = TypeDescriptors[kTypeAttributes].count;
    // With model 0 alone present, 1 is the first index beyond the table and the one the new model
    // would get itself. Among negative values -1 is accepted as no parent, but -2 is not.
    for (int32_t parent : {1, 5, -2, 1 << 30}) {
        EXPECT_EQ(DB_Create_Model_Tmp(t, parent), -1) << parent;
    }
    EXPECT_EQ(DB_Create_Model_Tmp(nullptr, -1), -1);
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 2u);
    // A refusal must not leave a counted attribute block without an owner.
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, attrs);
    // A temporary model is a valid parent.
    const int32_t tmp = DB_Create_Model_Tmp(t, -1);
    EXPECT_EQ(DB_Create_Model_Tmp(t, tmp), tmp + 1);
}

TEST_F(ModelsTest, TheHostsMatrixIsCopied) {
    Mat4 t;
    Translation(t, 4, 0, 0);
    const int32_t m = DB_Create_Model_Tmp(t, -1);
    // Changing the caller's matrix after the creation must not reach the record.
    t[3] = 99;
    EXPECT_EQ(Model(m).mat_local[3], 4.0);
}

}  // namespace
