// Tests of the extents of elements, kind by kind, and of the members that
// do not exist.
#include "elements/element_extents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "database.h"
#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/element_types.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "elements/texts.h"
#include "storage/dbf.h"

namespace {

// The matrices are stored row by row. kFlipped turns the plane half a turn about x, so its y and z
// axes are reversed. kVertical takes the arc point (cos a, sin a, 0) to (cos a, 0, sin a), a
// circle standing in the world xz plane.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kFlipped[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
const double kVertical[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
// Singular: the plane's y axis is lost.
const double kSingular[9] = {1, 0, 0, 0, 0, 0, 0, 1, 0};

// An arc of radius 2 that ends at 45 and 135 degrees has its ends at 2 cos 45 = root 2.
const double kRoot2 = std::sqrt(2.0);

struct Box {
    double min_x, min_y, min_z, max_x, max_y, max_z;
};

// A tolerance of 0 asks for exact equality and is used where coordinates are only copied, added or
// compared. The default absorbs the rounding of sines, cosines and the conversion to float.
void Expect_Box(const Extents &e, const Box &b, double tol = 1e-6) {
    EXPECT_NEAR(e.min_x, b.min_x, tol);
    EXPECT_NEAR(e.min_y, b.min_y, tol);
    EXPECT_NEAR(e.min_z, b.min_z, tol);
    EXPECT_NEAR(e.max_x, b.max_x, tol);
    EXPECT_NEAR(e.max_y, b.max_y, tol);
    EXPECT_NEAR(e.max_z, b.max_z, tol);
}

// Starts from an empty box, so the result is the element's own contribution, and it is still empty
// when the element adds nothing.
Extents Box_Of(int16_t type, int32_t index) {
    Extents e;
    Extents_Init(&e);
    Element_Extents_Add(&e, type, index);
    return e;
}

class ElementExtentsTest : public FreshDatabase {
protected:
    // Planted texts point at string literals, so the pointers must be cleared before the base
    // class empties the tables. No test in this fixture makes a text through its creator; the
    // string of such a text would be lost here.
    void TearDown() override {
        // Planted texts own no string the release handler may free.
        const TableDescriptor *t = Dbf_Descriptor(kTypeText);
        // The loop runs to high_water rather than to the element count, because one test plants a
        // text without counting it.
        for (uint32_t i = 0; t != nullptr && i < t->high_water; ++i) {
            static_cast<TextRecord *>(Dbf_Alloc_Record(kTypeText, i))->text = nullptr;
        }
        FreshDatabase::TearDown();
    }

    // A record put straight into its table, counted when asked; for kinds
    // whose creators are tested elsewhere.
    template <class T>
    static T *Plant(int16_t type, uint32_t index, bool counted = true) {
        // The size check keeps a wrong pairing of T and type from writing past the record. The
        // failure is reported with EXPECT and a null return, since ASSERT cannot be used in a
        // function that returns a value; callers test the pointer.
        const TableDescriptor *t = Dbf_Descriptor(type);
        EXPECT_TRUE(t != nullptr && t->record_size >= sizeof(T)) << type;
        if (t == nullptr || t->record_size < sizeof(T)) return nullptr;
        auto *r = static_cast<T *>(Dbf_Alloc_Record(type, index));
        // Raising the count to index + 1 is what makes the planted record an existing element.
        // With counted false the bytes are in the table, but the index stays beyond the count.
        if (counted && TypeDescriptors[type].count <= index) TypeDescriptors[type].count = index + 1;
        return r;
    }

    // The sign of r gives the direction: a positive radius runs counterclockwise from a1 to a2 in
    // the arc's own plane, a negative one clockwise.
    static int32_t Make_Arc(const double *m, double r, double a1, double a2, Vect3d c = {0, 0, 0}) {
        return DB_Create_Arc_3d_Tmp(c.x, c.y, c.z, r, m, a1, a2, 0);
    }
};

TEST_F(ElementExtentsTest, PointsAndSegmentsWidenTheBoxByTheirPoints) {
    Extents e;
    Extents_Init(&e);
    Element_Extents_Add(&e, kTypePoint, DB_Create_Point_Tmp(1, 2, 3));
    Expect_Box(e, {1, 2, 3, 1, 2, 3}, 0);
    Element_Extents_Add(&e, kTypeSegment, DB_Create_Segment_Tmp(-1, 5, 0, 4, -2, 1));
    Expect_Box(e, {-1, -2, 0, 4, 5, 3}, 0);
}

TEST_F(ElementExtentsTest, ACircleIsBoxedInItsHorizontalPlaneWhateverItsNormal) {
    for (double r : {3.0, -3.0}) {
        // The normal points along x, so the true circle would stand upright. The box still spans x
        // and y by 3 around the centre and keeps z at 5, and a radius of -3 gives the same box as
        // 3.
        const int32_t i = DB_Create_Circle_3d_Tmp(10, 20, 5, r, 1, 0, 0);
        Expect_Box(Box_Of(kTypeCircle, i), {7, 17, 5, 13, 23, 5}, 0);
    }
}

TEST_F(ElementExtentsTest, A2dArcAddsItsEndsAndTheQuarterPointsItPasses) {
    struct Case {
        Vect3d centre;
        double r, a1, a2;
        Box box;
    };
    // In the third case the ends lie at (root 2, root 2) and (-root 2, root 2), and the top at y 2
    // comes from passing pi/2. In the fourth the ends share x 5, and only the quarter point at
    // angle 0 brings x to 6.
    const Case cases[] = {
        {{0, 0, 0}, 1, 0, kPi, {-1, 0, 0, 1, 1, 0}},
        {{0, 0, 0}, -1, 0, kPi, {-1, -1, 0, 1, 0, 0}},  // clockwise, through 3pi/2
        {{0, 0, 0}, 2, kPi / 4, 3 * kPi / 4, {-kRoot2, kRoot2, 0, kRoot2, 2, 0}},
        {{5, 5, 2}, 1, -kHalfPi, kHalfPi, {5, 4, 2, 6, 6, 2}},  // through angle 0
        {{0, 0, 0}, 1, 0, kTwoPi, {-1, -1, 0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        const int32_t i = Make_Arc(kIdentity, c.r, c.a1, c.a2, c.centre);
        ASSERT_GE(i, 0);
        SCOPED_TRACE(i);
        Expect_Box(Box_Of(kTypeArc, i), c.box);
    }
}

TEST_F(ElementExtentsTest, EveryFullTurnKeepsTheWholeCircle) {
    // The sweep test alone reads some of these as empty or partial turns.
    struct Case {
        const double *m;
        double r, a1, a2;
    };
    // Going from pi to -pi is a full turn although a2 is below a1, and 0.00005 beyond two pi still
    // counts as one turn.
    const Case cases[] = {
        {kIdentity, 1, kPi, -kPi},
        {kIdentity, 1, 7 * kPi / 4, 7 * kPi / 4 + kTwoPi},
        {kIdentity, -1, 0, kTwoPi},
        {kIdentity, 1, 0, kTwoPi + 0.00005},
        {kFlipped, 1, 0, kTwoPi},
        {kFlipped, 1, kPi / 4, kPi / 4 + kTwoPi},  // reduced: starts at world 7pi/4
        {kFlipped, -1, kPi, -kPi},
    };
    for (const Case &c : cases) {
        const int32_t i = Make_Arc(c.m, c.r, c.a1, c.a2, {3, 4, 5});
        ASSERT_GE(i, 0);
        SCOPED_TRACE(i);
        // Start, direction and orientation make no difference to a whole circle: radius 1 around
        // (3, 4, 5) always gives this flat box.
        Expect_Box(Box_Of(kTypeArc, i), {2, 3, 5, 4, 5, 5});
    }
}

TEST_F(ElementExtentsTest, AHorizontal3dArcIsBoxedInTheWorldPlane) {
    // Seen from below, 0 to pi/2 runs clockwise from (1, 0) to (0, -1).
    const int32_t i = Make_Arc(kFlipped, 1, 0, kHalfPi, {0, 0, 4});
    Expect_Box(Box_Of(kTypeArc, i), {0, -1, 4, 1, 0, 4});
    // The stored record keeps its 3D form.
    const auto *arc = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    EXPECT_EQ(arc->is_3d, 1);
    EXPECT_EQ(arc->orientation[4], -1.0);
}

TEST_F(ElementExtentsTest, A3dArcAddsTheAxisExtremesItPasses) {
    struct Case {
        double a1, a2;
        Box box;
    };
    // A point at angle a is (cos a, 0, sin a), so y stays 0, pi/2 is the highest point and 3pi/2
    // the lowest. The quarter from pi/2 to pi runs from (0, 0, 1) to (-1, 0, 0).
    const Case cases[] = {
        {0, kPi, {-1, 0, 0, 1, 0, 1}},                 // the upper half: highest point (0, 0, 1)
        {kPi, kTwoPi, {-1, 0, -1, 1, 0, 0}},           // the lower half
        {kHalfPi, kPi, {-1, 0, 0, 0, 0, 1}},           // a quarter
        {1.9 * kPi, 3.9 * kPi, {-1, 0, -1, 1, 0, 1}},  // a full turn from beyond pi
    };
    for (const Case &c : cases) {
        const int32_t i = Make_Arc(kVertical, 1, c.a1, c.a2);
        ASSERT_GE(i, 0);
        SCOPED_TRACE(i);
        Expect_Box(Box_Of(kTypeArc, i), c.box);
    }
    // Moved: the box moves with the centre.
    Expect_Box(Box_Of(kTypeArc, Make_Arc(kVertical, -2, 0, kPi, {10, 20, 30})), {8, 20, 28, 12, 20, 30});
}

TEST_F(ElementExtentsTest, AnArcWithoutAnInverseOrientationAddsItsEndsOnly) {
    // The second row is zero, so the matrix has no inverse and the axis extremes cannot be found.
    // The half turn's highest point at z 1 is therefore missing, and only the ends (1, 0, 0) and
    // (-1, 0, 0) count.
    const int32_t i = Make_Arc(kSingular, 1, 0, kPi);
    Expect_Box(Box_Of(kTypeArc, i), {-1, 0, 0, 1, 0, 0});
}

TEST_F(ElementExtentsTest, ATextCoversOneSquarePerCharacterClockwiseOfItsDirection) {
    struct Case {
        const char *text;
        float x, y, ux, uy, h;
        Box box;
    };
    // The width is the number of characters times h: 3 * 2 = 6 along the direction, then 2 to its
    // right, which is downwards for (1, 0). Null and empty strings have no width but still add the
    // side of height 2. For the direction (0, 1), "ab" goes up from y 1 to 3 and right from x 1 to
    // 2.
    const Case cases[] = {
        {"abc", 0, 0, 1, 0, 2, {0, -2, 0, 6, 0, 0}},
        {nullptr, 0, 0, 1, 0, 2, {0, -2, 0, 0, 0, 0}},
        {"", 0, 0, 1, 0, 2, {0, -2, 0, 0, 0, 0}},
        {"ab", 1, 1, 0, 1, 1, {1, 1, 0, 2, 3, 0}},  // written upwards: the box to the right
    };
    uint32_t index = 0;
    for (const Case &c : cases) {
        auto *t = Plant<TextRecord>(kTypeText, index);
        ASSERT_NE(t, nullptr);
        t->text = const_cast<char *>(c.text);
        t->x = c.x;
        t->y = c.y;
        t->z = 7;  // not used
        t->x_axis[0] = c.ux;
        t->x_axis[1] = c.uy;
        t->kind = 0;
        t->height = c.h;
        SCOPED_TRACE(index);
        Expect_Box(Box_Of(kTypeText, static_cast<int32_t>(index)), c.box, 0);
        ++index;
    }
}

TEST_F(ElementExtentsTest, CompositesAndSplinesAddTheBoxTheyStore) {
    const Extents stored{-1, -2, -3, 4, 5, 6};
    Extents none;
    Extents_Init(&none);
    // Each record type keeps its extents at a place of its own, so every kind brings a function
    // that plants the right record and returns the address of its box. The lambdas capture nothing
    // and so convert to plain function pointers.
    struct Kind {
        int16_t type;
        Extents *(*plant)(uint32_t index);
    };
    const Kind kinds[] = {
        {kTypeSpline,
         [](uint32_t i) {
             auto *r = Plant<SplineRecord>(kTypeSpline, i);
             return r ? &r->extents : nullptr;
         }},
        {kTypeProfile,
         [](uint32_t i) {
             auto *r = Plant<ProfileRecord>(kTypeProfile, i);
             return r ? &r->extents : nullptr;
         }},
        {kTypeDimension,
         [](uint32_t i) {
             auto *r = Plant<DimensionRecord>(kTypeDimension, i);
             return r ? &r->extents : nullptr;
         }},
        {kTypeFamily,
         [](uint32_t i) {
             auto *r = Plant<FamilyRecord>(kTypeFamily, i);
             return r ? &r->extents : nullptr;
         }},
        {kTypeGroup,
         [](uint32_t i) {
             auto *r = Plant<GroupRecord>(kTypeGroup, i);
             return r ? &r->extents : nullptr;
         }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.type);
        Extents *box = k.plant(0);
        Extents *empty = k.plant(1);
        ASSERT_TRUE(box != nullptr && empty != nullptr);
        *box = stored;
        *empty = none;
        // Into an empty box, the stored one is copied exactly.
        const Extents e = Box_Of(k.type, 0);
        // The bytes are compared, so the stored floats must come through without any rounding.
        EXPECT_EQ(std::memcmp(&e, &stored, sizeof e), 0);
        // A member with an empty box changes nothing.
        Extents widened = e;
        // An empty box holds extreme values, which would stretch the result enormously if its
        // corners were added like ordinary points.
        Element_Extents_Add(&widened, k.type, 1);
        EXPECT_EQ(std::memcmp(&widened, &stored, sizeof e), 0);
    }
}

TEST_F(ElementExtentsTest, MembersThatDoNotExistAddNothing) {
    // Records that would widen the box if they were read: slots beyond the
    // count, and the tables of types that hold no bounded records.
    auto *beyond = Plant<PointRecord>(kTypePoint, 1, false);
    ASSERT_NE(beyond, nullptr);
    beyond->point = Vect3d{100, 100, 100};
    // This creation raises the point count to 1 and leaves the planted record at index 1 just
    // beyond it. The point itself lies inside the box used below, so adding it later changes
    // nothing there.
    ASSERT_GE(DB_Create_Point_Tmp(0.5, 0.5, 0.5), 0);  // index 0 exists
    auto *text_beyond = Plant<TextRecord>(kTypeText, 0, false);
    ASSERT_NE(text_beyond, nullptr);
    text_beyond->x = 100;
    text_beyond->height = 100;
    // These records are counted, so the index check alone would let them through; the type has to
    // be what rules them out.
    const int16_t recordless_types[] = {kTypeLine, 10, 14};
    for (int16_t recordless : recordless_types) {
        auto *r = Plant<PointRecord>(recordless, 0);
        ASSERT_NE(r, nullptr) << recordless;
        r->point = Vect3d{100, 100, 100};
    }

    struct Member {
        int16_t type;
        int32_t index;
    };
    const Member members[] = {
        {kTypePoint, 1},
        {kTypePoint, -1},
        {kTypePoint, 1000},
        {kTypePoint, INT32_MIN},
        {kTypeText, 0},
        {kTypeArc, 0},
        {kTypeGroup, 5},
        {kTypeLine, 0},
        {10, 0},
        {14, 0},
        {7, 0},
        {6, 0},
        {kTypeAttributes, 0},
        {kTypeModel, 0},
        {-1, 0},
        {256, 0},
        {300, 0},
        {INT16_MIN, 0},
        {INT16_MAX, 0},
    };
    Extents e;
    Extents_Init(&e);
    // A box from 0 to 1 would grow visibly if one of the planted values of 100 were read.
    Extents_Add_Point(&e, 0, 0, 0);
    Extents_Add_Point(&e, 1, 1, 1);
    const Extents before = e;
    for (const Member &m : members) {
        Element_Extents_Add(&e, m.type, m.index);
        EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0) << m.type << " " << m.index;
        // Repeated from an empty box, because a stray point within 0 to 1, such as the origin from
        // a zeroed record, would not show in the box above.
        const Extents alone = Box_Of(m.type, m.index);
        EXPECT_TRUE(Extents_Is_Empty(&alone)) << m.type << " " << m.index;
    }
    // The existing point still counts.
    Element_Extents_Add(&e, kTypePoint, 0);
    EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
    // The check before could not tell this point from a member that adds nothing, so it is boxed
    // alone to show that it is really read.
    const Extents point = Box_Of(kTypePoint, 0);
    Expect_Box(point, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0);
}

}  // namespace
