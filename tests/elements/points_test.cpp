// Tests of points and segments: creation, file records and readers.
#include "elements/element_types.h"
#include "elements/points.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database.h"
#include "db/registry.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// Creates points and segments in a fresh database, then checks the stored records, the bytes of
// their sections and what the readers make of those bytes. A created element starts as temporary,
// and DB_Confirm_All_Tmp must run before Write_Section, which passes over temporary records.
// Write_Section hands back the record bytes and the path of the section, and Read_Section appends
// from that path behind the records already in the table, so originals and copies can be compared.
// The tests call DB_Build_Attrib before they look at a name.
class PointsTest : public FreshDatabase {
protected:
    static const PointRecord &Point(uint32_t i) {
        return *static_cast<const PointRecord *>(Dbf_Get_Record(kTypePoint, i));
    }
    static const SegmentRecord &Segment(uint32_t i) {
        return *static_cast<const SegmentRecord *>(Dbf_Get_Record(kTypeSegment, i));
    }
};

// The model of the fresh database holds attribute block 0, so the point gets block 1 and the
// segment block 2, and the table then counts 3. Element indices run per type instead, which is why
// both are 0.
TEST_F(PointsTest, TheFirstElementsTakeTheAttributeBlocksAfterTheModel) {
    const int32_t p = DB_Create_Point_Tmp(1, 2, 3);
    const int32_t s = DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1);
    ASSERT_EQ(p, 0);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(Point(0).attr_index, 1u);
    EXPECT_EQ(Segment(0).attr_index, 2u);
    EXPECT_EQ(Point(0).point.x, 1.0);
    EXPECT_EQ(Point(0).point.y, 2.0);
    EXPECT_EQ(Point(0).point.z, 3.0);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 3u);
    EXPECT_EQ(TypeDescriptors[kTypePoint].count, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeSegment].count, 1u);

    DB_Build_Attrib(kTypePoint, p);
    DB_Build_Attrib(kTypeSegment, s);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypePoint, p)->name, "PT1");
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeSegment, s)->name, "SEG1");
}

TEST_F(PointsTest, IndicesAndNamesCountUpPerType) {
    DB_Create_Point_Tmp(0, 0, 0);
    const int32_t second = DB_Create_Point_Tmp(5, 5, 5);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(Point(1).attr_index, 2u);
    DB_Build_Attrib(kTypePoint, second);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypePoint, second)->name, "PT2");
}

TEST_F(PointsTest, ASegmentKeepsItsEndsAndItsLength) {
    struct Case {
        double x1, y1, z1, x2, y2, z2, length;
    };
    // The lengths are worked by hand: sqrt(1 + 4 + 4) = 3 for the first case and, from the offsets
    // 3, 4 and 0, 5 for the last.
    const Case cases[] = {
        {0, 0, 0, 1, 2, 2, 3.0},
        {-1, -1, -1, -1, -1, -1, 0.0},  // coincident ends: created all the same
        {1, 1, 0, 4, 5, 0, 5.0},
    };
    for (const Case &c : cases) {
        const int32_t i = DB_Create_Segment_Tmp(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2);
        ASSERT_GE(i, 0);
        const SegmentRecord &s = Segment(static_cast<uint32_t>(i));
        EXPECT_DOUBLE_EQ(s.length, c.length) << i;
        EXPECT_EQ(s.start_point.x, c.x1);
        EXPECT_EQ(s.end_point.y, c.y2);
        EXPECT_EQ(s.end_point.z, c.z2);
    }
}

TEST_F(PointsTest, TheFileRecordsHoldTheDefiningFieldsOnly) {
    DB_Create_Point_Tmp(1.5, -2.25, 1e10);
    DB_Create_Segment_Tmp(0.1, 0.2, 0.3, -4, 5, -6);
    DB_Confirm_All_Tmp();

    const WrittenSection points = Write_Section(kTypePoint);
    ASSERT_EQ(points.result, 0);
    EXPECT_EQ(points.section_flag, 0);
    // A point record is a four-byte attribute index and three eight-byte coordinates, 4 + 3 * 8 =
    // 28 bytes.
    const Bytes point = ByteBuilder().l(1).d(1.5).d(-2.25).d(1e10).get();
    ASSERT_EQ(point.size(), 28u);
    EXPECT_EQ(points.records, point);

    const WrittenSection segments = Write_Section(kTypeSegment);
    ASSERT_EQ(segments.result, 0);
    EXPECT_EQ(segments.section_flag, 0);
    // Six coordinates follow the index, 4 + 6 * 8 = 52 bytes. The length is not among them, so the
    // reader has to work it out again.
    const Bytes segment = ByteBuilder().l(2).d(0.1).d(0.2).d(0.3).d(-4).d(5).d(-6).get();
    ASSERT_EQ(segment.size(), 52u);
    EXPECT_EQ(segments.records, segment);
}

TEST_F(PointsTest, OnlyConfirmedRecordsAreWrittenInIndexOrder) {
    DB_Create_Point_Tmp(1, 0, 0);
    DB_Create_Point_Tmp(2, 0, 0);
    DB_Create_Point_Tmp(3, 0, 0);
    EXPECT_TRUE(Write_Section(kTypePoint).records.empty());
    DB_Confirm_All_Tmp();
    DB_Create_Point_Tmp(4, 0, 0);  // temporary: not written

    const WrittenSection w = Write_Section(kTypePoint);
    ASSERT_EQ(w.result, 0);
    const Bytes want = ByteBuilder().l(1).d(1).d(0).d(0).l(2).d(2).d(0).d(0).l(3).d(3).d(0).d(0).get();
    EXPECT_EQ(w.records, want);
}

TEST_F(PointsTest, ReadingBackAppendsRecordsAndRecomputesTheLength) {
    DB_Create_Point_Tmp(7, 8, 9);
    DB_Create_Segment_Tmp(0, 0, 0, 1, 2, 2);
    DB_Create_Segment_Tmp(1, 1, 1, 1, 1, 4);
    DB_Confirm_All_Tmp();
    const uint32_t attributes = TypeDescriptors[kTypeAttributes].count;
    const uint32_t segment_number = TypeDescriptors[kTypeSegment].next_number;

    const WrittenSection points = Write_Section(kTypePoint);
    ASSERT_EQ(Read_Section(kTypePoint, points.path, 129, 1), 0);
    ASSERT_EQ(TypeDescriptors[kTypePoint].count, 2u);
    // The whole struct is compared, so the copy must also keep the attribute index from the file,
    // 1, and not take a new block.
    EXPECT_EQ(std::memcmp(&Point(1), &Point(0), sizeof(PointRecord)), 0);

    const WrittenSection segments = Write_Section(kTypeSegment);
    ASSERT_EQ(Read_Section(kTypeSegment, segments.path, 129, 2), 0);
    ASSERT_EQ(TypeDescriptors[kTypeSegment].count, 4u);
    // The records read land at 2 and 3, behind the two created ones. Their blocks are 2 and 3 as
    // in the file, since the model has 0 and the point 1.
    EXPECT_EQ(Segment(2).attr_index, 2u);
    EXPECT_EQ(Segment(3).attr_index, 3u);
    EXPECT_EQ(Segment(2).length, 3.0);
    EXPECT_EQ(Segment(3).length, 3.0);
    EXPECT_EQ(Segment(3).start_point.z, 1.0);
    EXPECT_EQ(Segment(3).end_point.z, 4.0);
    // The readers leave numbering and the attribute table alone.
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, attributes);
    EXPECT_EQ(TypeDescriptors[kTypeSegment].next_number, segment_number);
}

}  // namespace
