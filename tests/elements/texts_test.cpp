// Tests of texts: creation, the plane code, the file record and its reader.
#include "elements/element_types.h"
#include "elements/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "db/registry.h"
#include "fault_heap.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// A unit frame at the origin for tests where geometry does not matter. X cross Y points along +Z,
// so a text made from these vectors gets plane code 3.
const double kOrigin[3] = {0.0, 0.0, 0.0};
const double kX[3] = {1.0, 0.0, 0.0};
const double kY[3] = {0.0, 1.0, 0.0};

// Returns a reference to the record held in the table, not a copy, so pointer comparisons on its
// text see the real string. A missing record is reported with EXPECT because ASSERT cannot be used
// in a function that returns a value.
const TextRecord &Text_At(int32_t index) {
    const void *rec = Dbf_Get_Record(kTypeText, static_cast<uint32_t>(index));
    EXPECT_NE(rec, nullptr) << "text " << index;
    // Static, so the reference stays valid after the return. With it a missing record ends in
    // failed comparisons rather than a null dereference. Both arms of the conditional are const
    // lvalues of one type, which keeps the result from becoming a temporary.
    static const TextRecord none{};
    return rec != nullptr ? *static_cast<const TextRecord *>(rec) : none;
}

// A kind-0 record as the file format gives it, field by field.
Bytes Text_File_Record(uint32_t attr_index, const float pos[3], const float u[3], const float v[3], int plane,
                       float height, const std::string &text) {
    // Fixed part: 4 bytes of attribute index, 12 of position, 24 for the two directions, one each
    // for plane and kind, 4 of height and one string length byte, 47 in all. The characters follow
    // without a terminator.
    ByteBuilder b;
    b.l(attr_index).f(pos[0]).f(pos[1]).f(pos[2]);
    b.f(u[0]).f(u[1]).f(u[2]).f(v[0]).f(v[1]).f(v[2]);
    b.b(plane).b(0).f(height);
    b.s(text);
    return b.get();
}

class TextTest : public FreshDatabase {};

// ---- Creation -------------------------------------------------------------

struct PlaneCase {
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // made of characters allowed in an identifier.
    const char *name;
    double u[3];
    double v[3];
    // The magnitude is the 1-based axis on which both directions are zero: 1 for X, 2 for Y, 3 for
    // Z. The sign follows the normal u cross v along that axis, and 0 means the directions share
    // no zero axis.
    int16_t plane;
};

class TextPlaneTest : public FreshDatabase, public testing::WithParamInterface<PlaneCase> {};

TEST_P(TextPlaneTest, PlaneCodeFollowsTheSharedZeroAxisAndTheNormal) {
    const PlaneCase &c = GetParam();
    const int32_t index = DB_Create_Text_Tmp(kOrigin, c.u, c.v, "T", 1.0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Text_At(index).plane, c.plane);
}

// Swapping the directions flips the sign: (1,0,0) x (0,1,0) = (0,0,1) gives 3, while (0,1,0) x
// (1,0,0) = (0,0,-1) gives -3. A zero normal takes the positive sign. The tolerance cases bracket
// the limit between 0.00005 and 0.0002 and try each direction separately, since one component
// above it is enough to turn 3 into 0.
INSTANTIATE_TEST_SUITE_P(
    Planes, TextPlaneTest,
    testing::Values(PlaneCase{"XY", {1, 0, 0}, {0, 1, 0}, 3},
                    PlaneCase{"XYFlipped", {0, 1, 0}, {1, 0, 0}, -3},
                    PlaneCase{"XZ", {1, 0, 0}, {0, 0, 1}, -2},  // cross product (0, -1, 0)
                    PlaneCase{"YZ", {0, 1, 0}, {0, 0, 1}, 1},
                    PlaneCase{"Diagonal", {0.7071, 0.7071, 0}, {0, 0, 1}, 0},
                    // Equal directions: Y is the first axis both miss; the normal is zero.
                    PlaneCase{"EqualDirections", {1, 0, 0}, {1, 0, 0}, 2},
                    // Components below the tolerance count as zero, larger ones do not.
                    PlaneCase{"TinyZCountsAsZero", {1, 0, 0.00005}, {0, 1, 0}, 3},
                    PlaneCase{"TinyNegativeZCountsAsZero", {1, 0, 0}, {0, 1, -0.00005}, 3},
                    PlaneCase{"SmallZIsNotZero", {1, 0, 0.0002}, {0, 1, 0}, 0},
                    PlaneCase{"SmallZOnSecondIsNotZero", {1, 0, 0}, {0, 1, 0.0002}, 0}),
    [](const testing::TestParamInfo<PlaneCase> &p) { return std::string(p.param.name); });

TEST_F(TextTest, CreationStoresTheFieldsAsFloatsAndCounts) {
    // Attribute and number counters are compared relative to this snapshot, so the test does not
    // depend on what a fresh database already holds.
    const Type_Counters before = Type_Counters_Of(kTypeText);
    // 0.1 has different nearest values in double and float, so comparing the stored field with
    // 0.1f shows that it was narrowed on storing.
    const double pos[3] = {0.1, -2.5, 1e10};
    const double u[3] = {0.6, 0.8, 0.0};
    const double v[3] = {-0.8, 0.6, 0.0};
    const int32_t index = DB_Create_Text_Tmp(pos, u, v, "Hello", 0.1);
    ASSERT_EQ(index, 0);
    const TextRecord &t = Text_At(index);
    // Each text gets a new attribute record, appended at the end, so its index equals the
    // attribute count from before the call.
    EXPECT_EQ(t.attr_index, before.attributes);
    EXPECT_EQ(t.x, 0.1f);
    EXPECT_EQ(t.y, -2.5f);
    EXPECT_EQ(t.z, 1e10f);
    EXPECT_EQ(t.x_axis[0], 0.6f);
    EXPECT_EQ(t.x_axis[1], 0.8f);
    EXPECT_EQ(t.y_axis[0], -0.8f);
    EXPECT_EQ(t.y_axis[1], 0.6f);
    // The directions are rotated within the XY plane; the Z part of their cross product is 0.6 *
    // 0.6 + 0.8 * 0.8 = 1, hence a positive 3.
    EXPECT_EQ(t.plane, 3);
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.height, 0.1f);
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "Hello");
    EXPECT_EQ(Type_Counters_Of(kTypeText), (Type_Counters{1, before.attributes + 1, before.next_number + 1}));
    EXPECT_EQ(TypeDescriptors[kTypeText].confirmed, 0u) << "created temporary";

    EXPECT_EQ(DB_Create_Text_Tmp(pos, u, v, "Again", 1.0), 1);
    EXPECT_EQ(Text_At(1).attr_index, before.attributes + 1);
}

TEST_F(TextTest, StringIsAPrivateCopy) {
    // A writable array rather than a literal, so the caller's buffer can be changed after
    // creation.
    char host[] = "abc";
    const int32_t index = DB_Create_Text_Tmp(kOrigin, kX, kY, host, 1.0);
    ASSERT_GE(index, 0);
    host[0] = 'z';
    // Compares addresses, not contents: the record must not point into the caller's buffer.
    EXPECT_NE(Text_At(index).text, host);
    EXPECT_STREQ(Text_At(index).text, "abc");
}

// The two cases stay distinct in memory, though both are written to the file as a string of length
// zero.
TEST_F(TextTest, NullStringIsStoredAsNullAndEmptyStringAsEmpty) {
    const int32_t none = DB_Create_Text_Tmp(kOrigin, kX, kY, nullptr, 1.0);
    const int32_t empty = DB_Create_Text_Tmp(kOrigin, kX, kY, "", 1.0);
    ASSERT_GE(none, 0);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(Text_At(none).text, nullptr);
    ASSERT_NE(Text_At(empty).text, nullptr);
    EXPECT_STREQ(Text_At(empty).text, "");
}

TEST_F(TextTest, NullVectorsAreRefusedWithNothingCounted) {
    const Type_Counters before = Type_Counters_Of(kTypeText);
    EXPECT_EQ(DB_Create_Text_Tmp(nullptr, kX, kY, "a", 1.0), -1);
    EXPECT_EQ(DB_Create_Text_Tmp(kOrigin, nullptr, kY, "a", 1.0), -1);
    EXPECT_EQ(DB_Create_Text_Tmp(kOrigin, kX, nullptr, "a", 1.0), -1);
    EXPECT_EQ(Type_Counters_Of(kTypeText), before);
    // Index 0 shows that none of the refused calls used up a slot.
    EXPECT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "a", 1.0), 0);
}

TEST_F(TextTest, NoSlotForTheTextGivesMinusOneAndTheIndicesAreReused) {
    const Type_Counters before = Type_Counters_Of(kTypeText);
    {
        // The string copy succeeds, the text table's first block does not:
        // the copy must be given back (LeakSanitizer watches).
        FaultHeapScope fail(1);
        // The argument 1 lets one allocation through before failures begin, which places the
        // failure after the string copy.
        EXPECT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "lost", 1.0), -1);
        EXPECT_GE(Fault_Heap_Failures(), 1);
    }
    // Covers the attribute and number counters as well as the text count: a failed creation must
    // leave no attribute record without a text.
    EXPECT_EQ(Type_Counters_Of(kTypeText), before);
    const int32_t index = DB_Create_Text_Tmp(kOrigin, kX, kY, "kept", 1.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Text_At(index).attr_index, before.attributes);
}

TEST_F(TextTest, FailedStringCopyStillCreatesTheTextWithoutAString) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "first", 1.0), 0);  // the table has its block
    int32_t index;
    {
        FaultHeapScope fail;
        // Unlike a missing record slot, a failed string copy does not make the creation fail. The
        // returned index is valid, so a caller learns of the loss only by looking at the text
        // pointer.
        index = DB_Create_Text_Tmp(kOrigin, kX, kY, "no room", 2.0);
        EXPECT_EQ(Fault_Heap_Failures(), 1) << "only the string copy allocates";
    }
    ASSERT_EQ(index, 1);
    EXPECT_EQ(Text_At(index).text, nullptr);
    EXPECT_EQ(Text_At(index).height, 2.0f);
}

// ---- Writing --------------------------------------------------------------

TEST_F(TextTest, WritesConfirmedRecordsByteExactWithFlagOneAndNoLengths) {
    // Longer than the 255 characters that a one-byte length can express, so the writer has to cut
    // it.
    const std::string long_text(300, 'q');
    const double pos[3] = {0.1, 2.0, -3.0};
    const double u[3] = {1.0, 0.0, 0.0};
    const double v[3] = {0.0, 0.0, 1.0};
    // The first text takes this attribute index and the following ones count up from it, which
    // gives a0 to a0 + 3 in the expected records.
    const uint32_t a0 = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(DB_Create_Text_Tmp(pos, u, v, "abc", 0.1), 0);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, nullptr, 1.5), 1);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "", 2.5), 2);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, long_text.c_str(), 3.5), 3);
    // Confirms the four texts made so far. The one created afterwards stays temporary and must not
    // appear in the file, so the order of these calls matters.
    DB_Confirm_All_Tmp();
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "temporary", 1.0), 4);

    const WrittenSection w = Write_Section(kTypeText);
    ASSERT_EQ(w.result, kFileOk);
    EXPECT_EQ(w.section_flag, 1);

    const float fpos[3] = {0.1f, 2.0f, -3.0f};
    const float fu[3] = {1, 0, 0};
    const float fv[3] = {0, 0, 1};
    const float f0[3] = {0, 0, 0};
    const float fx[3] = {1, 0, 0};
    const float fy[3] = {0, 1, 0};
    ByteBuilder expected;
    expected.bytes(Text_File_Record(a0, fpos, fu, fv, -2, 0.1f, "abc"));
    // The null string of the second text and the empty one of the third give the same bytes: a
    // zero length and no characters.
    expected.bytes(Text_File_Record(a0 + 1, f0, fx, fy, 3, 1.5f, ""));
    expected.bytes(Text_File_Record(a0 + 2, f0, fx, fy, 3, 2.5f, ""));
    expected.bytes(Text_File_Record(a0 + 3, f0, fx, fy, 3, 3.5f, long_text.substr(0, 255)));
    EXPECT_EQ(w.records, expected.get());
    EXPECT_EQ(expected.size(), size_t{47 + 3 + 47 + 47 + 47 + 255}) << "47 + L bytes each";
    EXPECT_EQ(kTextFileFixedBytes, 47);

    // The section header counts the confirmed texts only and carries flag 1.
    const Bytes file = Read_File(w.path);
    ASSERT_GE(file.size(), size_t{kSectionHeaderBytes});
    EXPECT_EQ(Le16(file, 0), 108);
    EXPECT_EQ(Le32(file, 6), 4u);
    EXPECT_EQ(Le16(file, 10), 1);
}

TEST_F(TextTest, TextOfAnotherKindWritesItsThreeValuesInPlaceOfTheHeight) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "K", 1.0), 0);
    DB_Confirm_All_Tmp();
    auto *t = static_cast<TextRecord *>(Dbf_Get_Record(kTypeText, 0));
    ASSERT_NE(t, nullptr);
    // Creation gives kind 0, so another kind has to be set on the stored record directly. As a
    // signed byte, -3 is written as 0xFD.
    t->kind = -3;
    t->values.first = 0x1FF;  // only the low byte is written
    t->values.second = -2;
    t->values.third = 0x12345678;

    const WrittenSection w = Write_Section(kTypeText);
    ASSERT_EQ(w.result, kFileOk);
    ByteBuilder expected;
    expected.l(t->attr_index).f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1).f(0);
    // After plane 3 and kind 0xFD come the low byte of 0x1FF as 0xFF, -2 as 0xFE and the third
    // value in four bytes. These six bytes replace the four of the height, which moves the length
    // byte from offset 46 to 48.
    expected.b(3).b(0xFD).b(0xFF).b(0xFE).l(0x12345678).s("K");
    EXPECT_EQ(w.records, expected.get());
    EXPECT_EQ(w.records.size(), size_t{48 + 1 + 1}) << "the string's length byte sits at offset 48";
}

TEST_F(TextTest, NothingIsWrittenWithoutConfirmedTexts) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "tmp", 1.0), 0);
    const WrittenSection w = Write_Section(kTypeText);
    // Having nothing to write counts as success, not as an error.
    EXPECT_EQ(w.result, kFileOk);
    EXPECT_TRUE(w.records.empty());
}

// ---- Reading --------------------------------------------------------------

TEST_F(TextTest, ReadBackThroughTheSlotsGivesTheSameRecords) {
    const std::string long_text(300, 'r');
    const double pos[3] = {0.1, 0.2, 0.3};
    const double u[3] = {0, 1, 0};
    const double v[3] = {0, 0, 1};
    ASSERT_EQ(DB_Create_Text_Tmp(pos, u, v, "round trip", 0.25), 0);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, nullptr, 1.0), 1);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, long_text.c_str(), 1.0), 2);
    DB_Confirm_All_Tmp();
    auto *other = static_cast<TextRecord *>(Dbf_Get_Record(kTypeText, 1));
    other->kind = 5;
    // The first two values fit a signed byte and the third needs four bytes, so all of them
    // survive the trip unchanged. Negative ones are included to check the sign on reading.
    other->values = TextKindValues{-7, 100, -123456};
    const WrittenSection w = Write_Section(kTypeText);
    ASSERT_EQ(w.result, kFileOk);

    // Reading appends to the table instead of replacing its contents, so originals 0 to 2 are
    // compared with the read records 3 to 5.
    ASSERT_EQ(Read_Section(kTypeText, w.path, 0, 3), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeText].count, 6u);
    for (int32_t k = 0; k < 3; ++k) {
        const TextRecord &a = Text_At(k);
        const TextRecord &b = Text_At(k + 3);
        EXPECT_EQ(b.attr_index, a.attr_index);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        EXPECT_EQ(b.z, a.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.x_axis[i], a.x_axis[i]);
            EXPECT_EQ(b.y_axis[i], a.y_axis[i]);
        }
        EXPECT_EQ(b.plane, a.plane);
        EXPECT_EQ(b.kind, a.kind);
        // Holds even for record 4, whose original has a null string: the zero length in the file
        // comes back as an allocated empty string.
        ASSERT_NE(b.text, nullptr) << "a read text always owns a string";
    }
    EXPECT_EQ(Text_At(3).plane, 1);
    EXPECT_EQ(Text_At(3).height, 0.25f);
    EXPECT_STREQ(Text_At(3).text, "round trip");
    EXPECT_EQ(Text_At(4).values.first, -7);  // sign-extended from its byte
    EXPECT_EQ(Text_At(4).values.second, 100);
    EXPECT_EQ(Text_At(4).values.third, -123456);
    EXPECT_STREQ(Text_At(4).text, "");
    // The cut happens on writing, so the read string is shorter than the 300 characters still held
    // by record 2.
    EXPECT_EQ(std::string(Text_At(5).text), long_text.substr(0, 255));
}

TEST_F(TextTest, AShortTextOfAnotherKindGives62AndCountsNothing) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "abcdef", 1.0), 0);
    DB_Confirm_All_Tmp();
    // A kind other than 0 reads three values where kind 0 has its height:
    // cut inside them.
    auto *t = static_cast<TextRecord *>(Dbf_Get_Record(kTypeText, 0));
    t->kind = 1;
    const WrittenSection other = Write_Section(kTypeText);
    ASSERT_EQ(other.result, kFileOk);
    // The values start at offset 42: one byte, one byte, then four. Keeping 45 bytes leaves the
    // first two whole and a single byte of the third, so the read must stop before it reaches the
    // string.
    const Bytes part(other.records.begin(), other.records.begin() + 45);
    const uint32_t before = TypeDescriptors[kTypeText].count;
    EXPECT_EQ(Read_Section(kTypeText, Section_File_With(part), 0, 1), kFileShortRead);
    // The record begun by the failed read must not remain in the table.
    EXPECT_EQ(TypeDescriptors[kTypeText].count, before);
}

TEST_F(TextTest, ReadWithoutMemoryGives4) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "abc", 1.0), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeText);
    ASSERT_EQ(w.result, kFileOk);

    // No memory for the string copy: the table already has its block.
    {
        // The file is opened before the fault scope starts and closed after it ends, so the
        // failing heap affects only the reader. For the same reason the read handler is called
        // directly instead of through Read_Section.
        GeoFile *f = Open_Section_For_Reading(w.path);
        ASSERT_NE(f, nullptr);
        {
            FaultHeapScope fail;
            EXPECT_EQ(TypeHandlerRows[kTypeText].read(f, 0, 1), kFileNoMemory);
        }
        GeoFile_Close(f);
        // Only the original text is left: unlike creation, reading treats a failed string copy as
        // an error and adds no record.
        EXPECT_EQ(TypeDescriptors[kTypeText].count, 1u);
    }

    // No record slot: an emptied table must allocate its first block again.
    close_zarn_db();
    new_zarn_db(0);
    ASSERT_EQ(TypeDescriptors[kTypeText].count, 0u);
    {
        GeoFile *f = Open_Section_For_Reading(w.path);
        ASSERT_NE(f, nullptr);
        {
            FaultHeapScope fail;
            EXPECT_EQ(TypeHandlerRows[kTypeText].read(f, 0, 1), kFileNoMemory);
        }
        GeoFile_Close(f);
        EXPECT_EQ(TypeDescriptors[kTypeText].count, 0u);
    }
    // With memory available again the same file reads normally, and its text lands at index 0 of
    // the emptied table.
    EXPECT_EQ(Read_Section(kTypeText, w.path, 0, 1), kFileOk);
    EXPECT_STREQ(Text_At(0).text, "abc");
}

// ---- Release --------------------------------------------------------------

// The text's row installs its writer and reader: a text written through
// the slots comes back as a new record with its own copy of the string.
TEST_F(TextTest, ATextWrittenThroughItsSlotsReadsBack) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "round trip", 2.5), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeText);
    ASSERT_EQ(w.result, kFileOk);
    ASSERT_EQ(Read_Section(kTypeText, w.path, 0, 1), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeText].count, 2u);
    EXPECT_STREQ(Text_At(1).text, "round trip");
    // The two records must not share one string, as each frees its own when released.
    EXPECT_NE(Text_At(1).text, Text_At(0).text);
    EXPECT_EQ(Text_At(1).height, Text_At(0).height);
}

TEST_F(TextTest, ReleaseSlotFreesTheStringOnce) {
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "owned", 1.0), 0);
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, nullptr, 1.0), 1);
    Release_Record(kTypeText, 0);
    // A record with a null string must be accepted for release as well.
    Release_Record(kTypeText, 1);
    // The record can still be looked up after its release, and its text pointer has been cleared.
    // That is what makes releasing it again harmless.
    EXPECT_EQ(Text_At(0).text, nullptr);
    Release_Record(kTypeText, 0);   // a second release finds nothing to free
    Release_Record(kTypeText, 99);  // nor does one of a record that does not exist
    // Emptying the table releases the temporary records too (LeakSanitizer
    // reports any string left behind).
    ASSERT_EQ(DB_Create_Text_Tmp(kOrigin, kX, kY, "dropped with the table", 1.0), 2);
    close_zarn_db();
    EXPECT_EQ(TypeDescriptors[kTypeText].count, 0u);
}

}  // namespace
