// Tests of families and groups: creation and its refusals, the records of
// sections 61 and 60 byte by byte, boxes through the members, the readers
// and their failure codes, and the release of member lists.
#include "elements/collections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "fault_heap.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "runtime/trace.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// Bit patterns rather than floats, because the expected records are built from 32-bit words. The
// minimum lies above the maximum, so the first real coordinate put into such a box replaces both
// bounds.
constexpr uint32_t kEmptyMin = 0x7F7FFFFF;  // the largest float
constexpr uint32_t kEmptyMax = 0xFF7FFFFF;  // its negation
// Bytes after the length prefix of a record without members.
constexpr uint32_t kFamilyFixedLength = 4 + 2 + 24 + 2;
// Attribute index, box and member count come to 30 bytes. A family has two more, for the section
// code its members share. With the 2-byte length prefix, an empty group takes 32 bytes in the file
// and an empty family 34.
constexpr uint32_t kGroupFixedLength = 4 + 24 + 2;

// Appends the 24 bytes of a box that bounds nothing, in record order: the three minima, then the
// three maxima.
void Empty_Extents(ByteBuilder &out) {
    out.l(kEmptyMin).l(kEmptyMin).l(kEmptyMin).l(kEmptyMax).l(kEmptyMax).l(kEmptyMax);
}

// Compares exactly, without a tolerance, so callers must pick coordinates a float holds without
// rounding. It cannot check a NaN bound, since NaN equals nothing; the NaN test compares bits
// instead.
void Expect_Box(const Extents &e, float x0, float y0, float z0, float x1, float y1, float z1) {
    EXPECT_EQ(e.min_x, x0);
    EXPECT_EQ(e.min_y, y0);
    EXPECT_EQ(e.min_z, z0);
    EXPECT_EQ(e.max_x, x1);
    EXPECT_EQ(e.max_y, y1);
    EXPECT_EQ(e.max_z, z1);
}

// The tests rely on family and group tables that start empty: the first creation of either is
// expected to return index 0. Attribute rows are not assumed to start at 0, which is why tests
// read that count before creating anything.
class CollectionsTest : public FreshDatabase {
protected:
    // Returns the row itself, not a copy, so a test can alter a stored record through it. The
    // pointer is not checked here; the index must name an existing row.
    static FamilyRecord &Family(uint32_t index) {
        return *static_cast<FamilyRecord *>(Dbf_Get_Record(kTypeFamily, index));
    }
    static GroupRecord &Group(uint32_t index) {
        return *static_cast<GroupRecord *>(Dbf_Get_Record(kTypeGroup, index));
    }
    // What a refused or failed creation must leave as it was: the row counts, including the
    // attribute row a new element takes, and the numbers that later go into names. Comparing two
    // snapshots shows a leak in any of the five.
    struct Counters {
        uint32_t families, groups, attributes, family_number, group_number;
        bool operator==(const Counters &o) const {
            return families == o.families && groups == o.groups && attributes == o.attributes &&
                   family_number == o.family_number && group_number == o.group_number;
        }
    };
    // The values are listed in the order of the fields of Counters. All five are uint32_t, so a
    // swapped pair would still compile and would only blur which counter moved.
    static Counters Now() {
        return {TypeDescriptors[kTypeFamily].count, TypeDescriptors[kTypeGroup].count,
                TypeDescriptors[kTypeAttributes].count, TypeDescriptors[kTypeFamily].next_number,
                TypeDescriptors[kTypeGroup].next_number};
    }
};

// Families: creation and file record ---------------------------------------

TEST_F(CollectionsTest, AFamilyOfThreeSegmentsIsA46ByteRecord) {
    const int32_t indices[] = {4, 5, 9};  // no such segments: nothing to bound
    // The attribute count before the creation is the index of the attribute row the new family
    // takes, and so the value expected in its record.
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeSegment, 3, indices), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeFamily);
    ASSERT_EQ(s.result, kFileOk);
    EXPECT_EQ(s.section_flag, 1);
    ByteBuilder want;
    // 44 is the 32 fixed bytes plus three indices of 4 bytes. The prefix does not count its own 2
    // bytes, hence 46 in all. 103 is the section code of segments.
    want.i(44).l(attr).i(103);
    Empty_Extents(want);
    want.i(3).l(4).l(5).l(9);
    ASSERT_EQ(want.size(), 46u);
    EXPECT_EQ(s.records, want.get());
}

TEST_F(CollectionsTest, AFamilyBoxesItsMembersInOrder) {
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1), 0);
    ASSERT_EQ(DB_Create_Segment_Tmp(-3, 2, 0.5, 4, -6, 2), 1);
    // Neither sorted nor free of duplicates: the record must keep the order and the repeated
    // member, which a set would lose.
    int32_t indices[] = {1, 0, 1};
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeSegment, 3, indices), 0);
    indices[0] = 77;  // the caller's array is not the record's
    const FamilyRecord &f = Family(0);
    EXPECT_EQ(f.member_type, kTypeSegment);
    ASSERT_EQ(f.nb, 3);
    EXPECT_EQ(f.indices[0], 1);
    EXPECT_EQ(f.indices[1], 0);
    EXPECT_EQ(f.indices[2], 1);
    // The second segment gives x from -3 to 4, y from -6 to 2 and the upper z of 2. The lower z of
    // 0 comes from the first segment, since the second begins at 0.5. So both members must have
    // been visited.
    Expect_Box(f.extents, -3, -6, 0, 4, 2, 2);

    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeFamily);
    ASSERT_EQ(s.result, kFileOk);
    ByteBuilder want;
    want.i(44).l(attr).i(103).f(-3).f(-6).f(0).f(4).f(2).f(2).i(3).l(1).l(0).l(1);
    EXPECT_EQ(s.records, want.get());
}

// A NaN coordinate, of whatever sign and payload, is the positive quiet NaN
// 0x7FC00000 in a box and so in the file, on every target; the bounds it
// does not hold widen as ever. A spline's box follows the same rule.
TEST_F(CollectionsTest, NaNCoordinatesGiveThePositiveQuietNaNInTheBoxes) {
    // Copies the bits into the double without arithmetic, so that the sign and payload under test
    // are the ones written here.
    const auto nan_of = [](uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    };
    // Three NaNs that differ in form: one quiet with the sign set, one signalling (its quiet bit
    // is clear), one negative with a payload. A plain conversion to float could let the sign or
    // payload through to the file.
    const double negative_nan = nan_of(0xFFF8000000000000ull);
    const double signalling = nan_of(0x7FF0000000000001ull);
    const double payload = nan_of(0xFFFC000000000123ull);
    ASSERT_EQ(DB_Create_Point_Tmp(negative_nan, 2, signalling), 0);
    ASSERT_EQ(DB_Create_Circle_3d_Tmp(payload, 10, 5, 3, 0, 0, 1), 0);
    const int32_t point[] = {0};
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 1, point), 0);
    // The circle adds (cx + 3, 13, 5), then (cx - 3, 7, 5); the point then
    // lowers y to 2, and its z, NaN, compares false.
    const ElementRef members[] = {{kTypeCircle, 0}, {kTypePoint, 0}};
    // The order of the members matters for z: the circle sets it to 5 first, and the point's NaN
    // then fails both comparisons and leaves it alone. With the point first, z would start from a
    // NaN.
    ASSERT_EQ(DB_Create_Group_Tmp(2, members), 0);
    const double poles[3][3] = {{negative_nan, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    for (const auto &p : poles) ASSERT_GE(db_Create_Pole_C_Tmp(p), 0);
    ASSERT_EQ(db_Create_C_Spline_Tmp(0, 3, 0, -1, &DefaultAttributes), 0);

    constexpr uint32_t kNaN = 0x7FC00000u;
    DB_Confirm_All_Tmp();
    const WrittenSection families = Write_Section(kTypeFamily);
    ASSERT_EQ(families.result, kFileOk);
    ByteBuilder family;
    // 36 is the 32 fixed bytes plus one index; 101 is the section code of points. The box has NaN
    // in x and z, while y is an ordinary 2 in both bounds.
    family.i(36).l(attr).i(101);
    family.l(kNaN).l(0x40000000u).l(kNaN).l(kNaN).l(0x40000000u).l(kNaN);  // 2.0f
    family.i(1).l(0);
    EXPECT_EQ(families.records, family.get());
    const WrittenSection groups = Write_Section(kTypeGroup);
    ASSERT_EQ(groups.result, kFileOk);
    ByteBuilder group;
    // 42 is the 30 fixed bytes plus two members of 6 bytes. The group was created right after the
    // family, so it holds the next attribute row.
    group.i(42).l(attr + 1);
    group.l(kNaN).l(0x40000000u).l(0x40A00000u).l(kNaN).l(0x41500000u).l(0x40A00000u);  // 2, 5, 13, 5
    // Each member is a 2-byte section code followed by a 4-byte index: the circle as 104, the
    // point as 101, in the order given.
    group.i(2).i(104).l(0).i(101).l(0);
    EXPECT_EQ(groups.records, group.get());
    // The spline of three poles is the point (P0 + 4 P1 + P2) / 6: x NaN, y and z 1.
    const auto &spline = *static_cast<const SplineRecord *>(Dbf_Get_Record(kTypeSpline, 0));
    const float box[6] = {spline.extents.min_x, spline.extents.min_y, spline.extents.min_z,
                          spline.extents.max_x, spline.extents.max_y, spline.extents.max_z};
    const uint32_t want[6] = {kNaN, 0x3F800000u, 0x3F800000u, kNaN, 0x3F800000u, 0x3F800000u};
    // Compared as bits, because a NaN is unequal even to itself and a float comparison would not
    // tell one NaN from another.
    for (int k = 0; k < 6; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &box[k], sizeof bits);
        EXPECT_EQ(bits, want[k]) << k;
    }
}

TEST_F(CollectionsTest, AFamilyTakesTheBoxesOfTextsAndProfilesButNotOfModels) {
    const double at[] = {0, 0, 7}, x_axis[] = {1, 0, 0}, y_axis[] = {0, 1, 0};
    ASSERT_EQ(DB_Create_Text_Tmp(at, x_axis, y_axis, "abc", 2), 0);
    const int32_t texts[] = {0};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeText, 1, texts), 0);
    // The box is flat at z 0 although the text's origin has z 7. The family is expected to take
    // the text's box as it is, without adding the origin's height.
    Expect_Box(Family(0).extents, 0, -2, 0, 6, 0, 0);

    ASSERT_EQ(DB_Create_Point_Tmp(5, 6, 7), 0);
    const ElementRef point[] = {{kTypePoint, 0}};
    ASSERT_EQ(DB_Create_Profile_Tmp(0, 1, point, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    const int32_t profiles[] = {0};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeProfile, 1, profiles), 1);
    // The profile holds a single point, so its box shrinks to that point, and the family passes it
    // on unchanged.
    Expect_Box(Family(1).extents, 5, 6, 7, 5, 6, 7);

    // A fresh database already has a model 0: the group reading test below sees a reference to it
    // move from 0 to 1. The empty box therefore comes from the member type and not from a missing
    // record.
    const int32_t models[] = {0};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, 1, models), 2);
    EXPECT_TRUE(Extents_Is_Empty(&Family(2).extents));
}

TEST_F(CollectionsTest, EmptyFamiliesAndGroupsWriteEmptyBoxes) {
    const int32_t unused_index[] = {3};
    const ElementRef unused_ref[] = {{kTypePoint, 3}};
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    // With a count of 0 the list pointer is not used, so null and a real array must give the same
    // record. The member type is still stored, and the file shows it as code 105.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeArc, 0, nullptr), 0);
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeArc, 0, unused_index), 1);
    ASSERT_EQ(DB_Create_Group_Tmp(0, nullptr), 0);
    ASSERT_EQ(DB_Create_Group_Tmp(0, unused_ref), 1);
    for (uint32_t i : {0u, 1u}) {
        // No list is allocated for zero members; the pointer stays null and the count 0, which
        // readers of the record must expect.
        EXPECT_EQ(Family(i).indices, nullptr);
        EXPECT_EQ(Family(i).nb, 0);
        EXPECT_TRUE(Extents_Is_Empty(&Family(i).extents));
        EXPECT_EQ(Group(i).elems, nullptr);
        EXPECT_EQ(Group(i).nb, 0);
        EXPECT_TRUE(Extents_Is_Empty(&Group(i).extents));
    }
    DB_Confirm_All_Tmp();

    const WrittenSection families = Write_Section(kTypeFamily);
    ASSERT_EQ(families.result, kFileOk);
    ByteBuilder fam;
    for (uint32_t i = 0; i < 2; ++i) {
        fam.i(kFamilyFixedLength).l(attr + i).i(105);
        Empty_Extents(fam);
        fam.i(0);
    }
    ASSERT_EQ(fam.size(), 2u * 34);
    EXPECT_EQ(families.records, fam.get());

    const WrittenSection groups = Write_Section(kTypeGroup);
    ASSERT_EQ(groups.result, kFileOk);
    EXPECT_EQ(groups.section_flag, 1);
    ByteBuilder grp;
    for (uint32_t i = 0; i < 2; ++i) {
        // The two families were created first and hold attribute rows attr and attr + 1, so the
        // groups continue at attr + 2.
        grp.i(kGroupFixedLength).l(attr + 2 + i);
        Empty_Extents(grp);
        grp.i(0);
    }
    ASSERT_EQ(grp.size(), 2u * 32);
    EXPECT_EQ(groups.records, grp.get());
}

TEST_F(CollectionsTest, FamiliesAreNamedAfterTheirTag) {
    const int32_t f = DB_Create_Family_Tmp(kTypePoint, 0, nullptr);
    DB_Build_Attrib(kTypeFamily, f);
    const int32_t g = DB_Create_Group_Tmp(0, nullptr);
    DB_Build_Attrib(kTypeGroup, g);
    // The number in a name starts at 1, while the index starts at 0, and it is counted per type:
    // the first family and the first group both get 1.
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeFamily, f)->name, "FAM1");
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeGroup, g)->name, "GRP1");
    // Attribute rows are shared by all types and handed out in creation order. The difference of
    // exactly one also shows that DB_Build_Attrib filled the family's row and did not add another.
    EXPECT_EQ(Group(0).attr_index, Family(0).attr_index + 1);
}

// Groups: creation and file record -----------------------------------------

TEST_F(CollectionsTest, AGroupOfAPointAnArcAndATextKeepsTheirOrderAndCodes) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Upper half of the unit circle: (-1, 0)-(1, 1).
    ASSERT_EQ(DB_Create_Arc_3d_Tmp(0, 0, 0, 1, identity, 0, 3.141592653589793, 0), 0);
    const double at[] = {0, 0, 7}, x_axis[] = {1, 0, 0}, y_axis[] = {0, 1, 0};
    ASSERT_EQ(DB_Create_Text_Tmp(at, x_axis, y_axis, "abc", 2), 0);  // (0, -2)-(6, 0)
    const ElementRef members[] = {{kTypeText, 0}, {kTypePoint, 0}, {kTypeArc, 0}, {kTypePoint, 0}};
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(DB_Create_Group_Tmp(4, members), 0);
    // Each member supplies part of the box: the arc the lower x of -1, the text the lower y of -2
    // and the upper x of 6, the point the upper y of 2 and the upper z of 3.
    Expect_Box(Group(0).extents, -1, -2, 0, 6, 2, 3);
    DB_Confirm_All_Tmp();

    const WrittenSection s = Write_Section(kTypeGroup);
    ASSERT_EQ(s.result, kFileOk);
    ByteBuilder want;
    want.i(30 + 4 * 6).l(attr).f(-1).f(-2).f(0).f(6).f(2).f(3);
    // The count, then the members in the order given, with the point written twice. Codes are 108
    // for the text, 101 for the point and 105 for the arc.
    want.i(4).i(108).l(0).i(101).l(0).i(105).l(0).i(101).l(0);
    ASSERT_EQ(want.size(), 32u + 4 * 6);
    EXPECT_EQ(s.records, want.get());
}

TEST_F(CollectionsTest, AReferenceNamesItsTypeInItsLow16Bits) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    // Bit 16 is set above the type. The creator must mask it off both when it looks up the
    // member's box and when the section code is written; the two checks below cover one each.
    const ElementRef wide[] = {{0x10000 + kTypePoint, 0}};
    ASSERT_EQ(DB_Create_Group_Tmp(1, wide), 0);
    Expect_Box(Group(0).extents, 1, 2, 3, 1, 2, 3);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeGroup);
    ASSERT_EQ(s.result, kFileOk);
    ASSERT_EQ(s.records.size(), 32u + 6);
    // Offset 32 is where the first member begins: 2 bytes of length, 4 of attribute index, 24 of
    // box and 2 of count.
    EXPECT_EQ(Le16(s.records, 32), 101);  // the point's section code
}

TEST_F(CollectionsTest, AGroupTakesTheStoredBoxOfGroupsAndFamiliesItHolds) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 1, 1), 0);
    ASSERT_EQ(DB_Create_Point_Tmp(2, 3, 4), 1);
    const int32_t points[] = {0, 1};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 2, points), 0);
    const ElementRef first_point[] = {{kTypePoint, 0}};
    ASSERT_EQ(DB_Create_Group_Tmp(1, first_point), 0);
    // The family's box as stored, not its members, is what a holder sees.
    Family(0).extents = Extents{10, 10, 10, 11, 11, 11};
    const ElementRef holders[] = {{kTypeGroup, 0}, {kTypeFamily, 0}};
    ASSERT_EQ(DB_Create_Group_Tmp(2, holders), 1);
    // Group 0 gives (1, 1, 1) and the altered family box reaches (11, 11, 11). Had the family been
    // walked down to its points, the upper corner would be (2, 3, 4).
    Expect_Box(Group(1).extents, 1, 1, 1, 11, 11, 11);
    // A group inside a group inside a group.
    const ElementRef nested[] = {{kTypeGroup, 1}};
    ASSERT_EQ(DB_Create_Group_Tmp(1, nested), 2);
    Expect_Box(Group(2).extents, 1, 1, 1, 11, 11, 11);
}

TEST_F(CollectionsTest, MissingMembersAreStoredAsGivenAndBoundNothing) {
    ASSERT_EQ(DB_Create_Point_Tmp(8, 9, 10), 0);
    // Three ways to name nothing: a negative index, an index past the end of a table, and index 0
    // of a table that is empty. The one real point decides the box.
    const ElementRef members[] = {{kTypePoint, -1}, {kTypePoint, 0}, {kTypeArc, 3}, {kTypeLine, 0}};
    ASSERT_EQ(DB_Create_Group_Tmp(4, members), 0);
    const GroupRecord &g = Group(0);
    ASSERT_EQ(g.nb, 4);
    // The references that name nothing are not dropped or changed, so the positions in the record
    // match the caller's list.
    for (size_t k = 0; k < std::size(members); ++k) {
        EXPECT_EQ(g.elems[k].type, members[k].type) << k;
        EXPECT_EQ(g.elems[k].index, members[k].index) << k;
    }
    Expect_Box(g.extents, 8, 9, 10, 8, 9, 10);
    const int32_t indices[] = {-1, 5, 0};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 3, indices), 0);
    EXPECT_EQ(Family(0).indices[0], -1);
    Expect_Box(Family(0).extents, 8, 9, 10, 8, 9, 10);
}

// Refusals and limits ------------------------------------------------------

TEST_F(CollectionsTest, InputTheLibraryCannotStoreOrWriteIsRefusedWithNothingCounted) {
    const int32_t indices[] = {0};
    // One above the limit, which is 16375 for families, still fits the uint16_t count. The creator
    // therefore sees the true number and not a wrapped one. The same holds for groups, with a
    // limit of 10917.
    const std::vector<int32_t> too_many_indices(kFamilyMaxMembers + 1u, 0);
    // The bad type stands second, after a valid member, so a check of the first member alone would
    // let it through.
    const ElementRef bad_type[] = {{kTypePoint, 0}, {256, 0}};
    const ElementRef negative_type[] = {{-1, 0}};
    const ElementRef wide_type[] = {{0x1FF00, 0}};  // a type names itself in its low 16 bits: 0xFF00
    // Types that no database registers have no section code to write.
    const ElementRef unregistered_type[] = {{kTypePoint, 0}, {25, 0}};
    const ElementRef wide_unregistered_type[] = {{0x10000 + 25, 0}};
    const ElementRef machining_type[] = {{kTypeMachining, 0}};  // registered only with flags 4 or 8
    const std::vector<ElementRef> too_many_refs(kGroupMaxMembers + 1u, ElementRef{kTypeModel, 0});
    const Counters before = Now();
    struct FamilyCase {
        const char *what;
        int16_t type;
        uint16_t nb;
        const int32_t *indices;
    };
    // The type is checked even when there are no members, as the cases with a count of 0 show. A
    // null list is refused for a count of 1, while the same null with a count of 0 is accepted in
    // the test of empty families.
    const FamilyCase families[] = {
        {"type 256", 256, 1, indices},
        {"type -1", -1, 1, indices},
        {"type -32768", INT16_MIN, 0, nullptr},
        {"type 300 without members", 300, 0, nullptr},
        {"type 25, registered by no database", 25, 1, indices},
        {"type 25 without members", 25, 0, nullptr},
        {"type 255", 255, 1, indices},
        {"the machining type 51 in a database without it", kTypeMachining, 0, nullptr},
        {"null list", kTypePoint, 1, nullptr},
        {"more members than a record frames", kTypePoint, static_cast<uint16_t>(too_many_indices.size()),
         too_many_indices.data()},
    };
    for (const FamilyCase &c : families) {
        EXPECT_EQ(DB_Create_Family_Tmp(c.type, c.nb, c.indices), -1) << c.what;
        // Compared after every case, so that a refusal that used up a row or a number is reported
        // under its own name.
        EXPECT_TRUE(Now() == before) << c.what;
    }
    struct GroupCase {
        const char *what;
        uint16_t nb;
        const ElementRef *elems;
    };
    const GroupCase groups[] = {
        {"type 256", 2, bad_type},
        {"type -1", 1, negative_type},
        {"type 0x1FF00", 1, wide_type},
        {"type 25 after a point", 2, unregistered_type},
        {"type 0x10019", 1, wide_unregistered_type},
        {"the machining type 51 in a database without it", 1, machining_type},
        {"null list", 1, nullptr},
        {"more members than a record frames", static_cast<uint16_t>(too_many_refs.size()),
         too_many_refs.data()},
    };
    for (const GroupCase &c : groups) {
        EXPECT_EQ(DB_Create_Group_Tmp(c.nb, c.elems), -1) << c.what;
        EXPECT_TRUE(Now() == before) << c.what;
    }
    // The next creations take the indices the refusals did not use. A
    // registered type whose table stays empty is a member type like any.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeLine, 1, indices), 0);
    // The first creation after all the refusals takes the attribute row that was next before them.
    EXPECT_EQ(Family(0).attr_index, before.attributes);
    ASSERT_EQ(DB_Create_Group_Tmp(0, nullptr), 0);
    EXPECT_EQ(Group(0).attr_index, before.attributes + 1);
}

TEST_F(CollectionsTest, TheLargestListsFitTheLengthPrefixExactly) {
    // The header's limits must agree with the record layouts.
    const uint32_t fam_max = kFamilyMaxMembers, grp_max = kGroupMaxMembers;
    // Together these four lines fix the limits exactly. A family of 16375 members has 32 + 4 *
    // 16375 = 65532 bytes, and one more makes 65536. A group of 10917 has 30 + 6 * 10917 = 65532,
    // and one more makes 65538. The prefix holds at most 65535.
    ASSERT_LE(kFamilyFixedLength + 4 * fam_max, 65535u);
    ASSERT_GT(kFamilyFixedLength + 4 * (fam_max + 1), 65535u);
    ASSERT_LE(kGroupFixedLength + 6 * grp_max, 65535u);
    ASSERT_GT(kGroupFixedLength + 6 * (grp_max + 1), 65535u);

    const std::vector<int32_t> indices(fam_max, 0);
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, static_cast<uint16_t>(fam_max), indices.data()), 0);
    const std::vector<ElementRef> refs(grp_max, ElementRef{kTypeModel, 0});
    ASSERT_EQ(DB_Create_Group_Tmp(static_cast<uint16_t>(grp_max), refs.data()), 0);
    DB_Confirm_All_Tmp();

    const WrittenSection f = Write_Section(kTypeFamily);
    ASSERT_EQ(f.result, kFileOk);
    ASSERT_EQ(f.records.size(), 34u + 4 * fam_max);
    // Read back from the file, to show that the length was not cut when it was stored in 16 bits.
    EXPECT_EQ(Le16(f.records, 0), kFamilyFixedLength + 4 * fam_max);
    const WrittenSection g = Write_Section(kTypeGroup);
    ASSERT_EQ(g.result, kFileOk);
    ASSERT_EQ(g.records.size(), 32u + 6 * grp_max);
    EXPECT_EQ(Le16(g.records, 0), kGroupFixedLength + 6 * grp_max);
}

TEST_F(CollectionsTest, RecordsTooLongForTheirPrefixAreWriteFailures) {
    // One member more than the creators accept, put into the tables by hand.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, 0, nullptr), 0);
    ASSERT_EQ(DB_Create_Group_Tmp(0, nullptr), 0);
    const uint16_t fam_nb = kFamilyMaxMembers + 1;
    const uint16_t grp_nb = kGroupMaxMembers + 1;
    // The list comes from Mem_Alloc because the table takes ownership of it; memory from new or a
    // vector would not match the way the table releases its lists.
    Family(0).indices = static_cast<int32_t *>(Mem_Alloc(fam_nb, 4, "test"));  // released with the table
    Group(0).elems = static_cast<ElementRef *>(Mem_Alloc(grp_nb, 8, "test"));
    ASSERT_NE(Family(0).indices, nullptr);
    ASSERT_NE(Group(0).elems, nullptr);
    // Set once both lists are known to exist. If an allocation had failed, the assertion would
    // have left the records with a count of 0, which agrees with their null lists.
    Family(0).nb = fam_nb;
    Group(0).nb = grp_nb;
    // Gives the members a type that has a section code, so that the write can fail for the length
    // and not for an unknown type.
    for (uint16_t k = 0; k < grp_nb; ++k) Group(0).elems[k] = ElementRef{kTypeModel, 0};
    DB_Confirm_All_Tmp();
    // Cut to 16 bits, the family's 65536 bytes would be written as 0 and the group's 65538 as 2,
    // and a reader would lose its place. The writer must report a failure instead.
    EXPECT_EQ(Write_Section(kTypeFamily).result, kFileWriteFailed);
    EXPECT_EQ(Write_Section(kTypeGroup).result, kFileWriteFailed);
}

TEST_F(CollectionsTest, AllocationFailuresCountNothing) {
    const int32_t indices[] = {0};
    const ElementRef refs[] = {{kTypeModel, 0}};
    const Counters before = Now();
    {
        FaultHeapScope fail;  // the member lists
        EXPECT_EQ(DB_Create_Family_Tmp(kTypeModel, 1, indices), -1);
        EXPECT_EQ(DB_Create_Group_Tmp(1, refs), -1);
    }
    EXPECT_TRUE(Now() == before);
    {
        FaultHeapScope fail(1);  // the list succeeds, the table's first block fails
        EXPECT_EQ(DB_Create_Family_Tmp(kTypeModel, 1, indices), -1);
        // A refused argument also returns -1. The count of failed allocations shows that the heap
        // was really the cause.
        EXPECT_GT(Fault_Heap_Failures(), 0);
    }
    {
        FaultHeapScope fail(1);
        EXPECT_EQ(DB_Create_Group_Tmp(1, refs), -1);
        EXPECT_GT(Fault_Heap_Failures(), 0);
    }
    // Also covers the later failure, where the list was already allocated when the table could not
    // get its block: no family, group or attribute row may be counted by then.
    EXPECT_TRUE(Now() == before);
    // The same arguments succeed once the heap works again, and at index 0, so the failures left
    // the tables usable.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, 1, indices), 0);
    ASSERT_EQ(DB_Create_Group_Tmp(1, refs), 0);
    EXPECT_EQ(Family(0).attr_index, before.attributes);
    EXPECT_EQ(Group(0).attr_index, before.attributes + 1);
}

// Reading ------------------------------------------------------------------

class CollectionsReadTest : public CollectionsTest {
protected:
    static int16_t Read(ElementType type, const std::string &path, uint32_t count) {
        return Read_Section(type, path, 202, count);
    }
    // Calls the type's reader directly, with a heap that fails after the given number of
    // successful allocations. The file is opened before the failing scope and closed after it, so
    // that the reader's own allocations are the ones that meet the failure. Returns -1 when the
    // file cannot be opened.
    static int16_t Read_Failing(ElementType type, const std::string &path, long successes) {
        GeoFile *f = Open_Section_For_Reading(path);
        if (f == nullptr) return -1;
        int16_t rc = -1;
        {
            FaultHeapScope fail(successes);
            rc = TypeHandlerRows[type].read(f, 202, 1);
        }
        GeoFile_Close(f);
        return rc;
    }
    // Builds a family record by hand, with any section code, so that a test can make records the
    // writer would not produce. The attribute index is a fixed 6 and the box is empty.
    static Bytes Family_Bytes(int code, const std::vector<int32_t> &indices) {
        ByteBuilder out;
        out.i(static_cast<int>(kFamilyFixedLength + 4 * indices.size())).l(6).i(code);
        Empty_Extents(out);
        out.i(static_cast<int>(indices.size()));
        for (int32_t v : indices) out.l(v);
        return out.get();
    }
    // The same for a group with one member, hence 6 bytes beyond the fixed length: 2 for the code
    // and 4 for the index.
    static Bytes Group_Bytes(int code, int32_t index) {
        ByteBuilder out;
        out.i(kGroupFixedLength + 6).l(6);
        Empty_Extents(out);
        out.i(1).i(code).l(index);
        return out.get();
    }
};

TEST_F(CollectionsReadTest, FamiliesReadBackWithTheirIndicesRebased) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    ASSERT_EQ(DB_Create_Point_Tmp(4, 5, 6), 1);
    const int32_t indices[] = {0, 1, -1, 7};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 4, indices), 0);
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeSegment, 0, nullptr), 1);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeFamily);
    ASSERT_EQ(s.result, kFileOk);
    const uint32_t attributes = TypeDescriptors[kTypeAttributes].count;

    // The section is read into the database that wrote it, so the two records are added behind the
    // originals as rows 2 and 3, and the copies can be compared with rows 0 and 1.
    ASSERT_EQ(Read(kTypeFamily, s.path, 2), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeFamily].count, 4u);
    // Reading a family adds no attribute row. The copy keeps the attribute index found in the
    // file, unlike the member indices, which are shifted.
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, attributes);
    const FamilyRecord &r = Family(2);
    EXPECT_EQ(r.attr_index, Family(0).attr_index);
    EXPECT_EQ(r.member_type, kTypePoint);
    // The box is taken from the file bit for bit. The shifted indices name no points here, so a
    // box computed anew would be empty.
    EXPECT_EQ(std::memcmp(&r.extents, &Family(0).extents, sizeof(Extents)), 0);
    ASSERT_EQ(r.nb, 4);
    // The copy must own its list: with a shared one, releasing the table would free the same
    // memory twice.
    ASSERT_NE(r.indices, Family(0).indices);
    // By the two confirmed points; -1 names no record and stays.
    EXPECT_EQ(r.indices[0], 2);
    EXPECT_EQ(r.indices[1], 3);
    EXPECT_EQ(r.indices[2], -1);
    // The shift does not ask whether the point exists: 7 named nothing before, and becomes 9 all
    // the same.
    EXPECT_EQ(r.indices[3], 9);
    // A family without members reads without a list.
    EXPECT_EQ(Family(3).member_type, kTypeSegment);
    EXPECT_EQ(Family(3).nb, 0);
    EXPECT_EQ(Family(3).indices, nullptr);
    EXPECT_TRUE(Extents_Is_Empty(&Family(3).extents));
}

TEST_F(CollectionsReadTest, AFamilyOfAnUnknownCodeIsRefusedWith47AndNothingKept) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    DB_Confirm_All_Tmp();
    const uint32_t before = TypeDescriptors[kTypeFamily].count;
    // The code 999 belongs to no type, so neither the member type nor the shift for the indices
    // can be determined. The row must not be counted, although its other fields are well formed.
    EXPECT_EQ(Read(kTypeFamily, Section_File_With(Family_Bytes(999, {3, 4})), 1), kFileUnknownSection);
    EXPECT_EQ(TypeDescriptors[kTypeFamily].count, before);
}

TEST_F(CollectionsReadTest, GroupsReadBackWithTheirMembersRebased) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    const double at[] = {0, 0, 0}, x_axis[] = {1, 0, 0}, y_axis[] = {0, 1, 0};
    ASSERT_EQ(DB_Create_Text_Tmp(at, x_axis, y_axis, "a", 1), 0);
    const ElementRef members[] = {{kTypeText, 0}, {kTypePoint, -1}, {kTypeModel, 0}, {kTypePoint, 0}};
    ASSERT_EQ(DB_Create_Group_Tmp(4, members), 0);
    ASSERT_EQ(DB_Create_Group_Tmp(0, nullptr), 1);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeGroup);
    ASSERT_EQ(s.result, kFileOk);

    ASSERT_EQ(Read(kTypeGroup, s.path, 2), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeGroup].count, 4u);
    const GroupRecord &r = Group(2);
    EXPECT_EQ(r.attr_index, Group(0).attr_index);
    EXPECT_EQ(std::memcmp(&r.extents, &Group(0).extents, sizeof(Extents)), 0);
    ASSERT_EQ(r.nb, 4);
    // Each index is shifted by the number of confirmed records of its own member type. Text, model
    // and point have one each, so 0 becomes 1; the -1 stays.
    const ElementRef want[] = {{kTypeText, 1}, {kTypePoint, -1}, {kTypeModel, 1}, {kTypePoint, 1}};
    for (size_t k = 0; k < std::size(want); ++k) {
        EXPECT_EQ(r.elems[k].type, want[k].type) << k;
        EXPECT_EQ(r.elems[k].index, want[k].index) << k;
    }
    EXPECT_EQ(Group(3).nb, 0);
    EXPECT_EQ(Group(3).elems, nullptr);
}

TEST_F(CollectionsReadTest, AGroupMemberOfAnUnknownCodeIsRefused) {
    EXPECT_EQ(Read(kTypeGroup, Section_File_With(Group_Bytes(999, 0)), 1), kFileUnknownSection);
    EXPECT_EQ(TypeDescriptors[kTypeGroup].count, 0u);
    // The same bytes with code 61, that of families, are accepted, so the refusal above was due to
    // the code alone.
    ASSERT_EQ(Read(kTypeGroup, Section_File_With(Group_Bytes(61, 0)), 1), kFileOk);
    EXPECT_EQ(Group(0).elems[0].type, kTypeFamily);
}

TEST_F(CollectionsReadTest, WithTheSlotsThereTheListIsTheOneAllocation) {
    const std::string family = Section_File_With(Family_Bytes(101, {1, 2}));
    const std::string group = Section_File_With(Group_Bytes(101, 0));
    // With the blocks there, the member list is the one allocation.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, 0, nullptr), 0);
    // Creating an empty record makes the table allocate its first block beforehand. Otherwise a
    // failing read could stop at the block and never reach the list.
    ASSERT_EQ(DB_Create_Group_Tmp(0, nullptr), 0);
    EXPECT_EQ(Read_Failing(kTypeFamily, family, 0), kFileNoMemory);
    EXPECT_EQ(Read_Failing(kTypeGroup, group, 0), kFileNoMemory);
    // The count is still the one record made above: a row whose list could not be allocated is not
    // kept.
    EXPECT_EQ(TypeDescriptors[kTypeFamily].count, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeGroup].count, 1u);
    // A family without members needs no list, even from a failing heap.
    EXPECT_EQ(Read_Failing(kTypeFamily, Section_File_With(Family_Bytes(101, {})), 0), kFileOk);
    EXPECT_EQ(TypeDescriptors[kTypeFamily].count, 2u);
    EXPECT_EQ(Family(1).indices, nullptr);
}

// Release ------------------------------------------------------------------

TEST_F(CollectionsTest, EmptyingTheTablesReleasesTemporaryAndConfirmedLists) {
    const int32_t indices[] = {0, 0};
    const ElementRef refs[] = {{kTypeModel, 0}, {kTypeModel, 0}};
    for (int k = 0; k < 2; ++k) {
        ASSERT_GE(DB_Create_Family_Tmp(kTypeModel, 2, indices), 0);
        ASSERT_GE(DB_Create_Group_Tmp(2, refs), 0);
    }
    DB_Confirm_All_Tmp();
    // Row 2 stays temporary while rows 0 and 1 are confirmed, so the truncation below has to
    // release one list of each kind per table.
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeModel, 2, indices), 2);  // temporary
    ASSERT_EQ(DB_Create_Group_Tmp(2, refs), 2);
    ASSERT_EQ(Truncate_Type(kTypeFamily, 1), 1);
    ASSERT_EQ(Truncate_Type(kTypeGroup, 1), 1);
    // The row that remains must keep its list; releasing from the wrong end would show here.
    EXPECT_NE(Family(0).indices, nullptr);
    EXPECT_NE(Group(0).elems, nullptr);
    // The dropped rows stay in the tables' first blocks, so the release shows.
    for (uint32_t i : {1u, 2u}) {
        // Dbf_Alloc_Record gives access to a slot beyond the current count, which lets the test
        // look at rows that were just dropped.
        const auto *f = static_cast<const FamilyRecord *>(Dbf_Alloc_Record(kTypeFamily, i));
        const auto *g = static_cast<const GroupRecord *>(Dbf_Alloc_Record(kTypeGroup, i));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(g, nullptr);
        // The pointer must be cleared as well as freed. The slot will be used again, and a stale
        // pointer could then be released a second time.
        EXPECT_EQ(f->indices, nullptr) << i;
        EXPECT_EQ(f->nb, 0) << i;
        EXPECT_EQ(g->elems, nullptr) << i;
        EXPECT_EQ(g->nb, 0) << i;
    }
}

// Under the leak checker: every list a composite owns, created or read,
// temporary or confirmed, goes with its table.
TEST_F(CollectionsTest, DatabasesOpenedAndClosedManyTimesKeepNoLists) {
    const int32_t indices[] = {0, 1, 2};
    const ElementRef refs[] = {{kTypePoint, 0}, {kTypeSegment, 0}, {kTypeModel, 0}};
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(new_zarn_db(0), 0);
        ASSERT_EQ(DB_Create_Point_Tmp(cycle, 0, 0), 0) << cycle;
        ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 1, cycle, 0), 0) << cycle;
        // Indices 1 and 2 name no points, but the list is stored with all three, so it has to be
        // released like any other.
        ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 3, indices), 0) << cycle;
        ASSERT_EQ(DB_Create_Group_Tmp(3, refs), 0) << cycle;
        ASSERT_EQ(DB_Create_Profile_Tmp(0, 3, refs, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), 0);
        DB_Confirm_All_Tmp();
        // These are left unconfirmed until the database closes, so closing has to release
        // temporary lists too.
        ASSERT_EQ(DB_Create_Family_Tmp(kTypeSegment, 2, indices), 1) << cycle;  // temporary
        ASSERT_EQ(DB_Create_Group_Tmp(2, refs), 1) << cycle;
        ASSERT_EQ(DB_Create_Profile_Tmp(3, 2, refs, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
        // Runs in cycles 0, 50, 100 and 150.
        if (cycle % 50 == 0) {
            // Read copies, which own lists of their own.
            const WrittenSection f = Write_Section(kTypeFamily);
            const WrittenSection g = Write_Section(kTypeGroup);
            const WrittenSection p = Write_Section(kTypeProfile);
            ASSERT_EQ(Read_Section(kTypeFamily, f.path, 202, 1), kFileOk);
            ASSERT_EQ(Read_Section(kTypeGroup, g.path, 202, 1), kFileOk);
            ASSERT_EQ(Read_Section(kTypeProfile, p.path, 202, 1), kFileOk);
            // A read that fails after taking its list keeps nothing.
            const Bytes cut(f.records.begin(), f.records.end() - 2);
            // The family's 46 bytes are cut to 44. The length and the count still announce three
            // members, so the list is allocated, and the read then fails in the middle of the
            // third index.
            ASSERT_EQ(Read_Section(kTypeFamily, Section_File_With(cut), 202, 1), kFileShortRead);
        }
        close_zarn_db();
        // The counts return to 0 whatever the cycle added: created, temporary or read rows. The
        // next cycle depends on it, since it expects its first records at index 0.
        EXPECT_EQ(TypeDescriptors[kTypeFamily].count, 0u);
        EXPECT_EQ(TypeDescriptors[kTypeGroup].count, 0u);
        EXPECT_EQ(TypeDescriptors[kTypeProfile].count, 0u);
    }
}

}  // namespace
