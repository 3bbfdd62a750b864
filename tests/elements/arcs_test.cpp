// Tests of circles and arcs: creation, derived fields, file records,
// readers by file version, and the reduction of horizontal arcs to 2D.
#include "elements/arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "database.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// Checks circles and arcs from creation through their file records and back, and the reduction of
// horizontal arcs to the world plane. An arc is defined by centre, signed radius, orientation, two
// angles and a flag, while its end points, mid point and is_3d are derived by the creator and
// again by the reader. Orientations are stored by rows and their columns are the plane's axes in
// the world. A positive radius runs counter-clockwise in that plane, a negative one clockwise.
// Section tests create, confirm, write and read, and the records read are appended after those
// already in the table.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quarter turn about z: the plane's x axis runs along world y.
const double kQuarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
// The XY plane seen from below: world y and z reversed.
const double kFlipped[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
// The world XZ plane, the plane's y axis running along world z.
const double kVertical[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};

// The square root of one half, about 0.7071: the sine and cosine of an eighth of a turn, not the
// root of two.
const double kRoot2 = std::sqrt(0.5);

class ArcsTest : public FreshDatabase {
protected:
    // Returns the record in the table itself, not a copy. The index has to be one the table holds,
    // since the pointer is used unchecked.
    static const ArcRecord &Arc(int32_t i) {
        return *static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, static_cast<uint32_t>(i)));
    }
    static const CircleRecord &Circle(int32_t i) {
        return *static_cast<const CircleRecord *>(Dbf_Get_Record(kTypeCircle, static_cast<uint32_t>(i)));
    }
    // The centre comes last, unlike in the creator, so that calls about the origin can leave it
    // out. Passing a centre means passing the flag too.
    static int32_t Make_Arc(const double *m, double r, double a1, double a2, char flag = 0,
                            Vect3d c = {0, 0, 0}) {
        return DB_Create_Arc_3d_Tmp(c.x, c.y, c.z, r, m, a1, a2, flag);
    }
};

void Expect_Near(const Vect3d &got, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}
// Overload for mid_point, which is stored in single precision and needs the wider tolerance.
void Expect_Near(const float *got, double x, double y, double z) {
    EXPECT_NEAR(got[0], x, 1e-6);
    EXPECT_NEAR(got[1], y, 1e-6);
    EXPECT_NEAR(got[2], z, 1e-6);
}

// Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
bool Same_Bytes(const void *a, const void *b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Every field, bytewise: a copy must not even turn -0.0 into 0.0.
void Expect_Same_Arc(const ArcRecord &a, const ArcRecord &b) {
    // Going field by field leaves out padding bytes, whose content means nothing.
    EXPECT_EQ(a.attr_index, b.attr_index);
    EXPECT_TRUE(Same_Bytes(&a.centre, &b.centre, sizeof a.centre));
    EXPECT_TRUE(Same_Bytes(&a.radius, &b.radius, sizeof a.radius));
    EXPECT_TRUE(Same_Bytes(a.orientation, b.orientation, sizeof a.orientation));
    EXPECT_TRUE(Same_Bytes(&a.start_angle, &b.start_angle, sizeof a.start_angle));
    EXPECT_TRUE(Same_Bytes(&a.end_angle, &b.end_angle, sizeof a.end_angle));
    EXPECT_TRUE(Same_Bytes(&a.start_point, &b.start_point, sizeof a.start_point));
    EXPECT_TRUE(Same_Bytes(&a.end_point, &b.end_point, sizeof a.end_point));
    EXPECT_TRUE(Same_Bytes(a.mid_point, b.mid_point, sizeof a.mid_point));
    EXPECT_EQ(a.is_3d, b.is_3d);
    EXPECT_EQ(a.user_flag, b.user_flag);
}

// The attribute table is watched twice: count covers finished records, attribute_slots the slots
// handed out, so a slot taken but never counted can be told apart.
struct Counters {
    uint32_t attributes, attribute_slots, count, next_number;
};
Counters Counters_Of(ElementType type) {
    return {TypeDescriptors[kTypeAttributes].count, Dbf_Descriptor(kTypeAttributes)->high_water,
            TypeDescriptors[type].count, TypeDescriptors[type].next_number};
}
// The slot mark is left out here. A test that needs it compares it separately.
void Expect_Unchanged(const Counters &before, ElementType type) {
    const Counters now = Counters_Of(type);
    EXPECT_EQ(now.attributes, before.attributes);
    EXPECT_EQ(now.count, before.count);
    EXPECT_EQ(now.next_number, before.next_number);
}

// ---- Circles ---------------------------------------------------------------

TEST_F(ArcsTest, ACircleKeepsWhatTheHostPassed) {
    const int32_t i = DB_Create_Circle_3d_Tmp(10, 20, 5, -5, 0, 3, 4);
    ASSERT_EQ(i, 0);
    // Attribute block 0 belongs to the identity model.
    EXPECT_EQ(Circle(0).attr_index, 1u);
    EXPECT_EQ(Circle(0).radius, -5.0);   // sign kept in memory
    EXPECT_EQ(Circle(0).normal.y, 3.0);  // not normalised
    EXPECT_EQ(Circle(0).normal.z, 4.0);
    DB_Build_Attrib(kTypeCircle, i);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeCircle, i)->name, "CIR1");
}

TEST_F(ArcsTest, TheCircleRecordHoldsTheAbsoluteRadiusAndReadsBack) {
    // The radius goes in as -5 and is expected in the file as 5.0, so the sign does not survive a
    // round trip.
    DB_Create_Circle_3d_Tmp(10, 20, 5, -5, 0, 0.6, 0.8);
    DB_Create_Circle_3d_Tmp(-1, -2, -3, 2.5, 1, 0, 0);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeCircle);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.section_flag, 0);
    const Bytes want = ByteBuilder()
                           .l(1)
                           .d(10)
                           .d(20)
                           .d(5)
                           .d(5.0)
                           .d(0)
                           .d(0.6)
                           .d(0.8)
                           .l(2)
                           .d(-1)
                           .d(-2)
                           .d(-3)
                           .d(2.5)
                           .d(1)
                           .d(0)
                           .d(0)
                           .get();
    // A record is a 4-byte index and seven doubles: 4 + 7 * 8 = 60 bytes.
    ASSERT_EQ(want.size(), 2u * 60);
    EXPECT_EQ(w.records, want);

    // Reading appends, so the two records read become circles 2 and 3.
    ASSERT_EQ(Read_Section(kTypeCircle, w.path, 129, 2), 0);
    ASSERT_EQ(TypeDescriptors[kTypeCircle].count, 4u);
    EXPECT_EQ(Circle(2).radius, 5.0);
    // The attribute index is kept as the file has it, so circles 0 and 2 both refer to block 1.
    EXPECT_EQ(Circle(2).attr_index, 1u);
    EXPECT_EQ(Circle(2).normal.z, 0.8);
    EXPECT_EQ(Circle(3).centre.z, -3.0);
    EXPECT_EQ(Circle(3).normal.x, 1.0);
    // Two creations moved this from 1 to 3. Reading does not move it, nor does it add attribute
    // blocks.
    EXPECT_EQ(TypeDescriptors[kTypeCircle].next_number, 3u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 3u);
}

// ---- Arc creation ----------------------------------------------------------

TEST_F(ArcsTest, AnglesAreNormalisedKeepingFullTurns) {
    struct Case {
        // The angles passed, then the angles the record should hold.
        double a1, a2, start, end;
    };
    // Angles are brought into the range 0 to 2pi, both ends included: -pi/2 becomes 3pi/2. An end
    // a full turn away from the start is left alone, otherwise it would fall onto the start and
    // the circle would look empty. The tolerance lies between the 0.00005 accepted here and the
    // 0.0002 refused.
    const Case cases[] = {
        {-kHalfPi, kHalfPi, 3 * kHalfPi, kHalfPi},
        {0, kTwoPi, 0, kTwoPi},                      // a full turn keeps its end
        {kPi, -kPi, kPi, -kPi},                      // ... in either direction
        {0, kTwoPi + 0.00005, 0, kTwoPi + 0.00005},  // within the tolerance
        {3, 3 + kTwoPi + 0.0002, 3, 3.0002},         // beyond it: an ordinary arc
        {0.5, 0.5 - kTwoPi - 0.00005, 0.5, 0.5 - kTwoPi - 0.00005},
        {5 * kPi, 5 * kPi + 1, kPi, kPi + 1},
        {-4 * kPi, -4 * kPi + 0.5, 0, 0.5},
        {kTwoPi, kTwoPi + 1, kTwoPi, 1},  // exactly 2pi stays 2pi
        {1, 1, 1, 1},                     // equal angles: no turn at all
    };
    for (const Case &c : cases) {
        // The table starts empty, so the arc's index equals the position of its case. The exact
        // checks after the loop rely on this.
        const int32_t i = Make_Arc(kIdentity, 1, c.a1, c.a2);
        ASSERT_GE(i, 0);
        EXPECT_NEAR(Arc(i).start_angle, c.start, 1e-12) << c.a1 << " " << c.a2;
        EXPECT_NEAR(Arc(i).end_angle, c.end, 1e-12) << c.a1 << " " << c.a2;
    }
    // Exact equality, because the end of a full turn is kept and not recomputed.
    EXPECT_EQ(Arc(1).end_angle, kTwoPi);
    EXPECT_EQ(Arc(2).end_angle, -kPi);
}

TEST_F(ArcsTest, EndAndMidPointsAreDerivedInTheWorld) {
    struct Case {
        const double *m;
        Vect3d centre;
        double r, a1, a2;
        Vect3d start, end, mid;
    };
    // The mid point halves the sweep in the direction of the radius sign. With radius -1 from 0 to
    // pi/2 the sweep is 3pi/2 clockwise, so the mid angle is -3pi/4, giving (-0.7071, -0.7071).
    // With kVertical the mid angle pi/2 lies along world z, one above the centre: (1, 2, 4).
    const Case cases[] = {
        // Counter-clockwise through angle 0.
        {kIdentity, {10, 20, 30}, 1, -kHalfPi, kHalfPi, {10, 19, 30}, {10, 21, 30}, {11, 20, 30}},
        // Clockwise: three quarters of the circle.
        {kIdentity, {0, 0, 0}, -1, 0, kHalfPi, {1, 0, 0}, {0, 1, 0}, {-kRoot2, -kRoot2, 0}},
        // The sign of the radius never moves a point off the circle of |r|.
        {kIdentity, {0, 0, 0}, -2, 0, kPi, {2, 0, 0}, {-2, 0, 0}, {0, -2, 0}},
        {kQuarterTurn, {0, 0, 0}, 1, 0, kHalfPi, {0, 1, 0}, {-1, 0, 0}, {-kRoot2, kRoot2, 0}},
        {kFlipped, {0, 0, 4}, 1, 0, kHalfPi, {1, 0, 4}, {0, -1, 4}, {kRoot2, -kRoot2, 4}},
        {kVertical, {1, 2, 3}, 1, 0, kPi, {2, 2, 3}, {0, 2, 3}, {1, 2, 4}},
    };
    for (const Case &c : cases) {
        const int32_t i = Make_Arc(c.m, c.r, c.a1, c.a2, 0, c.centre);
        ASSERT_GE(i, 0);
        SCOPED_TRACE(i);
        Expect_Near(Arc(i).start_point, c.start.x, c.start.y, c.start.z);
        Expect_Near(Arc(i).end_point, c.end.x, c.end.y, c.end.z);
        Expect_Near(Arc(i).mid_point, c.mid.x, c.mid.y, c.mid.z);
        // The points use the absolute radius, but the record keeps the sign because it carries the
        // direction.
        EXPECT_EQ(Arc(i).radius, c.r);
    }
}

TEST_F(ArcsTest, AnOrientationOtherThanTheIdentityBytesMakesTheArc3d) {
    double negative_zero[9];
    std::memcpy(negative_zero, kIdentity, sizeof negative_zero);
    // Equal to 0.0 as a number but with the sign bit set, so the matrix is an identity by value
    // and not by bytes.
    negative_zero[1] = -0.0;
    EXPECT_EQ(Arc(Make_Arc(kIdentity, 1, 0, 1)).is_3d, 0);
    EXPECT_EQ(Arc(Make_Arc(negative_zero, 1, 0, 1)).is_3d, 1);
    EXPECT_EQ(Arc(Make_Arc(kQuarterTurn, 1, 0, 1)).is_3d, 1);
    // The orientation is kept as passed, -0.0 included.
    EXPECT_TRUE(std::signbit(Arc(1).orientation[1]));
}

TEST_F(ArcsTest, AnArcKeepsItsAttributeIndexNameAndUserFlag) {
    // The point takes attribute block 1, so the arc gets block 2 while its own index and number
    // still start at 0 and 1.
    DB_Create_Point_Tmp(0, 0, 0);
    const int32_t i = Make_Arc(kIdentity, 1, 0, 1, 'U');
    ASSERT_EQ(i, 0);
    EXPECT_EQ(Arc(0).attr_index, 2u);
    EXPECT_EQ(Arc(0).user_flag, 'U');
    DB_Build_Attrib(kTypeArc, i);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeArc, i)->name, "ARC1");
}

TEST_F(ArcsTest, WithoutAnOrientationNoArcIsCreated) {
    // Taken before the call, to show that a refusal leaves no trace in the counters.
    const Counters before = Counters_Of(kTypeArc);
    EXPECT_EQ(DB_Create_Arc_3d_Tmp(0, 0, 0, 1, nullptr, 0, 1, 0), -1);
    Expect_Unchanged(before, kTypeArc);
    // Not even an attribute slot was taken.
    EXPECT_EQ(Dbf_Descriptor(kTypeAttributes)->high_water, before.attribute_slots);
    // The refused call used up no index, so the first real arc still gets 0.
    EXPECT_EQ(Make_Arc(kIdentity, 1, 0, 1), 0);
}

TEST_F(ArcsTest, HugeAndInfiniteAnglesDoNotHangTheCreator) {
    // Near 1e300 neighbouring doubles lie much further apart than 2pi, so subtracting 2pi changes
    // nothing and a loop doing so would never end.
    const int32_t huge = Make_Arc(kIdentity, 1, 1e300, 1e300);
    ASSERT_EQ(huge, 0);
    EXPECT_GE(Arc(huge).start_angle, 0.0);
    EXPECT_LE(Arc(huge).start_angle, kTwoPi);
    // Equal inputs must be reduced to the same value, whatever that value is at this size.
    EXPECT_EQ(Arc(huge).end_angle, Arc(huge).start_angle);

    const double inf = std::numeric_limits<double>::infinity();
    const int32_t infinite = Make_Arc(kIdentity, 1, -inf, 1);
    ASSERT_EQ(infinite, 1);
    // An infinite angle has no remainder, so the result is NaN. The arc is still created.
    EXPECT_TRUE(std::isnan(Arc(infinite).start_angle));

    // A horizontal 3D arc whose end lies a huge or infinite way behind its start.
    for (double end : {-1e300, -inf}) {
        // Filled by hand, because the creator would normalise the end angle before the reduction
        // saw it.
        ArcRecord arc{};
        std::memcpy(arc.orientation, kFlipped, sizeof arc.orientation);
        arc.is_3d = 1;
        arc.radius = 1;
        arc.end_angle = end;
        arc.start_point = Vect3d{1, 0, 0};
        arc.end_point = Vect3d{0, 1, 0};
        ArcRecord out;
        const int16_t rc = Arc_Reduce_2d(arc, &out);
        // Either result is accepted. What matters is that the call returns.
        EXPECT_TRUE(rc == 0 || rc == 1) << end;
    }
}

// ---- Arc file records --------------------------------------------------------

TEST_F(ArcsTest, TheArcRecordHoldsTheDefiningFieldsWithTheSignedRadius) {
    // Both angles already lie between 0 and 2pi, so they are written unchanged.
    Make_Arc(kQuarterTurn, -2.5, 0.25, 1.5, 'Q', {1, 2, 3});
    Make_Arc(kIdentity, 1, -kHalfPi, kHalfPi, 0, {0, 0, 0});
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeArc);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.section_flag, 0);
    // The last two angles are spelled as a chain of sums on purpose. The records are compared
    // bytewise, so the rounding has to match the stored value: the start is -pi/2 + 2pi, and the
    // end is that plus the sweep pi, less 2pi.
    const Bytes want = ByteBuilder()
                           .l(1)
                           .d(1)
                           .d(2)
                           .d(3)
                           .d(-2.5)
                           .d(0)
                           .d(-1)
                           .d(0)
                           .d(1)
                           .d(0)
                           .d(0)
                           .d(0)
                           .d(0)
                           .d(1)
                           .d(0.25)
                           .d(1.5)
                           .b('Q')
                           // the stored, normalised angles
                           .l(2)
                           .d(0)
                           .d(0)
                           .d(0)
                           .d(1)
                           .d(1)
                           .d(0)
                           .d(0)
                           .d(0)
                           .d(1)
                           .d(0)
                           .d(0)
                           .d(0)
                           .d(1)
                           .d(-kHalfPi + kTwoPi)
                           .d(-kHalfPi + kTwoPi + kPi - kTwoPi)
                           .b(0)
                           .get();
    // Index 4, centre 24, radius 8, orientation 72, angles 16 and flag 1 make 125 bytes.
    ASSERT_EQ(want.size(), 2u * 125);
    EXPECT_EQ(w.records, want);
}

TEST_F(ArcsTest, ReadingTheCurrentLayoutRederivesEveryDerivedField) {
    Make_Arc(kQuarterTurn, -2.5, 0.25, 1.5, 'Q', {1, 2, 3});
    Make_Arc(kIdentity, 1, -kHalfPi, kHalfPi, 7, {10, 20, 30});
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeArc);
    ASSERT_EQ(Read_Section(kTypeArc, w.path, 129, 2), 0);
    ASSERT_EQ(TypeDescriptors[kTypeArc].count, 4u);
    // Arcs 2 and 3 are the copies read back. Derived points are not in the file, so equal bytes
    // mean the reader computes them as the creator did.
    Expect_Same_Arc(Arc(2), Arc(0));
    Expect_Same_Arc(Arc(3), Arc(1));
    EXPECT_EQ(Arc(2).is_3d, 1);
    EXPECT_EQ(Arc(3).user_flag, 7);
    // The end angle pi/2 lies one radius along y from the centre (10, 20, 30).
    Expect_Near(Arc(3).end_point, 10, 21, 30);
    Expect_Near(Arc(3).mid_point, 11, 20, 30);
    // Still the state after two creations: the reader leaves names and attribute blocks alone.
    EXPECT_EQ(TypeDescriptors[kTypeArc].next_number, 3u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 3u);
}

// Records of the layout before 129: no user flag.
Bytes Record_Before_129(int32_t attr, double r, const double *m, double a1, double a2) {
    // The centre is fixed at (0, 0, 5), so the points expected in the test lie around height 5.
    ByteBuilder b;
    b.l(attr).d(0).d(0).d(5).d(r);
    for (int k = 0; k < 9; ++k) b.d(m[k]);
    b.d(a1).d(a2);
    return b.get();
}

TEST_F(ArcsTest, BeforeVersion129RecordsHave124BytesAndNoUserFlag) {
    Bytes file = Record_Before_129(4, 1, kVertical, 0, kPi);
    const Bytes second = Record_Before_129(6, -1, kIdentity, -kHalfPi, 0);
    file.insert(file.end(), second.begin(), second.end());
    // The layout of version 129 without its flag byte: 125 - 1 = 124.
    ASSERT_EQ(file.size(), 2u * 124);
    // A slot left over by an earlier failure must not lend its flag.
    static_cast<ArcRecord *>(Dbf_Alloc_Record(kTypeArc, 0))->user_flag = 'X';

    ASSERT_EQ(Read_Section(kTypeArc, Section_File_With(file), 110, 2), 0);
    ASSERT_EQ(TypeDescriptors[kTypeArc].count, 2u);
    // Stored as read, although this database has no attribute block 4.
    EXPECT_EQ(Arc(0).attr_index, 4u);
    // The slot held 'X' before the read, so the reader must write the zero itself.
    EXPECT_EQ(Arc(0).user_flag, 0);
    EXPECT_EQ(Arc(0).is_3d, 1);
    // Half a turn in the vertical plane has its middle one radius above the centre: 5 + 1 = 6.
    Expect_Near(Arc(0).mid_point, 0, 0, 6);
    EXPECT_EQ(Arc(1).attr_index, 6u);
    EXPECT_EQ(Arc(1).is_3d, 0);
    EXPECT_EQ(Arc(1).radius, -1.0);
    // The angles stay as read; the points follow them as a creation would.
    EXPECT_EQ(Arc(1).start_angle, -kHalfPi);
    // Unlike in a creation, -pi/2 is not normalised. Going clockwise to 0 takes 3pi/2, so the mid
    // angle is -pi/2 - 3pi/4 = -5pi/4, the same direction as 3pi/4.
    Expect_Near(Arc(1).start_point, 0, -1, 5);
    Expect_Near(Arc(1).mid_point, -kRoot2, kRoot2, 5);  // clockwise the long way
}

TEST_F(ArcsTest, Version100RecordsHave76BytesAndTheIdentityOrientation) {
    ByteBuilder b;
    // After the radius come three doubles, here 9 or 7, that have no effect on the orientation
    // expected below. The size is 4 + 9 * 8 = 76.
    b.l(3).d(1).d(1).d(0).d(2).d(9).d(9).d(9).d(0).d(kHalfPi);
    b.l(8).d(0).d(0).d(-1).d(1).d(7).d(7).d(7).d(-kPi).d(0);
    ASSERT_EQ(b.size(), 2u * 76);
    // Version 100 leaves the flag as the slot holds it.
    static_cast<ArcRecord *>(Dbf_Alloc_Record(kTypeArc, 0))->user_flag = 'X';

    ASSERT_EQ(Read_Section(kTypeArc, Section_File_With(b.get()), 100, 2), 0);
    ASSERT_EQ(TypeDescriptors[kTypeArc].count, 2u);
    EXPECT_TRUE(Same_Bytes(Arc(0).orientation, kIdentity, sizeof kIdentity));
    EXPECT_EQ(Arc(0).is_3d, 0);
    // In contrast to the layout of version 110, where the same leftover is cleared.
    EXPECT_EQ(Arc(0).user_flag, 'X');
    EXPECT_EQ(Arc(0).radius, 2.0);
    // Centre (1, 1, 0) and radius 2: angle 0 gives x = 1 + 2 = 3, and pi/2 gives y = 3.
    Expect_Near(Arc(0).start_point, 3, 1, 0);
    Expect_Near(Arc(0).end_point, 1, 3, 0);
    EXPECT_EQ(Arc(1).attr_index, 8u);
    EXPECT_EQ(Arc(1).start_angle, -kPi);
    // From -pi to 0 counter-clockwise the mid angle is -pi/2, one below the centre in y.
    Expect_Near(Arc(1).mid_point, 0, -1, -1);
    EXPECT_TRUE(Same_Bytes(Arc(1).orientation, kIdentity, sizeof kIdentity));
}

// Each version's own layout comes short one byte before its end.
TEST_F(ArcsTest, AShortArcRecordOfEachVersionStopsTheReaderWith62) {
    struct Case {
        uint16_t version;
        size_t bytes;  // one byte short of a record of that version
    };
    // The lengths are 76 - 1, 124 - 1 and 125 - 1. Versions 128 and 129 sit on either side of the
    // change that added the flag, and 200 shows that later versions keep the longer layout.
    const Case cases[] = {{100, 75}, {110, 123}, {128, 123}, {129, 124}, {200, 124}};
    for (const Case &c : cases) {
        const uint32_t before = TypeDescriptors[kTypeArc].count;
        const std::string path = Section_File_With(Bytes(c.bytes, 0));
        EXPECT_EQ(Read_Section(kTypeArc, path, c.version, 1), 62) << c.version;
        // A record that breaks off must not be counted, even though the reader had begun it.
        EXPECT_EQ(TypeDescriptors[kTypeArc].count, before) << c.version;
    }
}

TEST_F(ArcsTest, CompletingARecordDerivesItsPointsAndKeepsItsAnglesOrRefusesAnIndexNotCounted) {
    ASSERT_EQ(Make_Arc(kIdentity, 1, 0, 1), 0);
    // Holds what a file would supply. The points and is_3d stay zero, so correct values in the
    // result must have been derived.
    ArcRecord raw{};
    raw.attr_index = 9;
    raw.radius = 1;
    std::memcpy(raw.orientation, kFlipped, sizeof raw.orientation);
    raw.start_angle = -kHalfPi;
    raw.end_angle = kHalfPi;
    raw.user_flag = 'R';

    // The table counts a single arc, at index 0, so 1 is the first index refused.
    EXPECT_EQ(Arc_Complete_Record(1, &raw), -1);
    ASSERT_EQ(Arc_Complete_Record(0, &raw), 0);
    const ArcRecord &a = Arc(0);
    // The raw record replaces the created one: its index 9 overwrites the 1 given at creation.
    EXPECT_EQ(a.attr_index, 9u);
    EXPECT_EQ(a.user_flag, 'R');
    EXPECT_EQ(a.is_3d, 1);
    // Completing keeps a negative angle, whereas the creator would have made it 3pi/2.
    EXPECT_EQ(a.start_angle, -kHalfPi);
    EXPECT_EQ(a.end_angle, kHalfPi);
    // The flipped plane reverses y, so angle -pi/2 points to world (0, 1, 0). The mid angle 0
    // stays on the x axis.
    Expect_Near(a.start_point, 0, 1, 0);
    Expect_Near(a.end_point, 0, -1, 0);
    Expect_Near(a.mid_point, 1, 0, 0);
}

// ---- Arc_Reduce_2d -------------------------------------------------------------

TEST_F(ArcsTest, AHorizontalArcIsMeasuredAgainInTheWorldPlane) {
    struct Case {
        const double *m;
        double z;
        double start, end, radius;
    };
    // Angles are measured again from the world x axis. The quarter turn adds pi/2 to both. Seen
    // from below, the end pi/2 becomes -pi/2, which is 3pi/2, and the radius turns negative so
    // that the path from 0 is still the short quarter and not the other three.
    const Case cases[] = {
        {kQuarterTurn, 0, kHalfPi, kPi, 1},  // turned: the same sense
        {kFlipped, 0, 0, 3 * kHalfPi, -1},   // seen from below: the sense reverses
        {kFlipped, 5, 0, 3 * kHalfPi, -1},   // in a raised plane
    };
    for (const Case &c : cases) {
        const ArcRecord &arc = Arc(Make_Arc(c.m, 1, 0, kHalfPi, 'F', {2, 3, c.z}));
        SCOPED_TRACE(c.z);
        ArcRecord out;
        // The result 1 says that the output is an arc in 2D form.
        ASSERT_EQ(Arc_Reduce_2d(arc, &out), 1);
        EXPECT_NEAR(out.start_angle, c.start, 1e-12);
        EXPECT_NEAR(out.end_angle, c.end, 1e-12);
        EXPECT_EQ(out.radius, c.radius);
        EXPECT_EQ(out.is_3d, 0);
        EXPECT_TRUE(Same_Bytes(out.orientation, kIdentity, sizeof kIdentity));
        // The points stay where they are.
        EXPECT_TRUE(Same_Bytes(&out.centre, &arc.centre, sizeof out.centre));
        // Compared by bytes, so the points must be copied and not computed again from the new
        // angles.
        EXPECT_TRUE(Same_Bytes(&out.start_point, &arc.start_point, sizeof out.start_point));
        EXPECT_TRUE(Same_Bytes(&out.end_point, &arc.end_point, sizeof out.end_point));
        EXPECT_TRUE(Same_Bytes(out.mid_point, arc.mid_point, sizeof out.mid_point));
        EXPECT_EQ(out.user_flag, 'F');
    }
}

TEST_F(ArcsTest, ArcsThatAreNotHorizontalOr2dAlreadyComeBackAsCopies) {
    struct Case {
        const double *m;
        double r, a1, a2;
        int16_t result;
    };
    // Result 0 means the arc stays 3D, 1 that it is 2D. The half circles give themselves away by a
    // mid point above or below the centre, which a full circle does not.
    const Case cases[] = {
        {kVertical, 1, 0, kPi, 0},
        {kVertical, 1, kPi, kTwoPi, 0},
        // Full vertical circles: their ends and mid point lie at the centre's
        // height, only the quarter point tells, in whichever way the turn was given.
        {kVertical, 1, 0, kTwoPi, 0},
        {kVertical, 1, 0, -kTwoPi, 0},
        {kVertical, -1, 0, kTwoPi, 0},
        {kIdentity, -1, 1, 2, 1},  // 2D already
    };
    for (const Case &c : cases) {
        const ArcRecord &arc = Arc(Make_Arc(c.m, c.r, c.a1, c.a2, 'V'));
        SCOPED_TRACE(c.a2);
        ArcRecord out;
        // A pattern in every byte, so that a field the reduction fails to write differs from the
        // source.
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(Arc_Reduce_2d(arc, &out), c.result);
        Expect_Same_Arc(out, arc);
    }
}

TEST_F(ArcsTest, AHorizontalFullTurnStaysAFullTurn) {
    struct Case {
        double a1, a2, r;
        double world_start;
    };
    // Seen from below an angle changes its sign: pi/4 becomes -pi/4, or 7pi/4, and pi becomes -pi,
    // or pi again.
    const Case cases[] = {
        {0, kTwoPi, 1, 0},
        {kHalfPi / 2, kHalfPi / 2 + kTwoPi, 1, 7 * kPi / 4},  // seen from below: world 7pi/4
        {kPi, -kPi, 1, kPi},
        {kHalfPi, kHalfPi + kTwoPi, -1, 3 * kHalfPi},
    };
    for (const Case &c : cases) {
        const ArcRecord &arc = Arc(Make_Arc(kFlipped, c.r, c.a1, c.a2));
        SCOPED_TRACE(c.a1);
        ArcRecord out;
        ASSERT_EQ(Arc_Reduce_2d(arc, &out), 1);
        EXPECT_NEAR(out.start_angle, c.world_start, 1e-9);
        // The end is always one positive turn past the start, also for the case given backwards
        // from pi to -pi.
        EXPECT_EQ(out.end_angle, out.start_angle + kTwoPi);
        // The radius comes out positive for both signs passed in. A full turn covers the same
        // points either way, so its direction is not carried over.
        EXPECT_EQ(out.radius, 1.0);
        EXPECT_EQ(out.is_3d, 0);
    }
}

}  // namespace
