// Tests of dimensions: creation and member marking, the file record, its
// reader, and the release of member lists when the tables are emptied.
#include "elements/dimensions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "elements/texts.h"
#include "fault_heap.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// Two routes lead to the same macro because compilers announce AddressSanitizer differently, some
// by predefining __SANITIZE_ADDRESS__ and others through __has_feature. The __has_feature call
// stays in its own nested #if, since a compiler without that macro could not parse it in the outer
// condition.
#    define DIMENSION_TEST_ASAN 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define DIMENSION_TEST_ASAN 1
#    endif
#endif

#ifdef DIMENSION_TEST_ASAN
// Declared by hand so that no sanitizer header is needed. The symbol exists only in a build with
// the sanitizer's runtime, hence the guard.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// A missing record is reported as a non-fatal failure and a zeroed static record is returned, so
// the calling test runs on without dereferencing null. The reference otherwise points into the
// table itself, so it shows later changes to the record.
const DimensionRecord &Dimension_At(int32_t index) {
    const void *rec = Dbf_Get_Record(kTypeDimension, static_cast<uint32_t>(index));
    EXPECT_NE(rec, nullptr) << "dimension " << index;
    static const DimensionRecord none{};
    return rec != nullptr ? *static_cast<const DimensionRecord *>(rec) : none;
}

// Returns a writable reference so that a test can plant a bit pattern before a call and read it
// back afterwards. A failed lookup is reported and yields a static dummy that is safe to write to
// but belongs to no element.
uint32_t &Flags_Of(int16_t type, int32_t index) {
    ElementAttributes *block = DB_Get_Element_Attribute(type, index);
    EXPECT_NE(block, nullptr) << "type " << type << " index " << index;
    static ElementAttributes none{};
    return block != nullptr ? block->attr_flags : none.attr_flags;
}

// A dimension of the given members with fixed values elsewhere.
int32_t Create_Dimension(uint16_t nb, const ElementRef *elems) {
    // Kind and is_extern are 0, the eight geom values are 1 to 8, x, y and h are 9 to 11, the
    // arrow length and angle are 12 and 13, and nb_decimal is 2. Fixed_Head spells out the same
    // values, so the two must change together.
    return DB_Create_Dimension_Tmp(0, 0, nb, elems, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2);
}

// A member as it lies in the file: a 16-bit section code, not the in-memory type, followed by a
// 32-bit index, six bytes in all. A segment, for example, is written with code 103.
struct FileMember {
    int code;
    int32_t index;
};

// The fixed values of Create_Dimension as the file carries them.
ByteBuilder &Fixed_Head(ByteBuilder &b, uint32_t attr_index) {
    // The head takes 59 bytes: 4 for attr_index, 1 each for kind and is_extern, 13 floats of 4,
    // and 1 for nb_decimal. With 24 bytes of extents and 2 for the member count this gives the 85
    // used as the base length throughout.
    b.l(attr_index).b(0).b(0);
    for (int k = 1; k <= 13; ++k) b.f(static_cast<float>(k));
    return b.b(2);
}

// Everything after the head: extents, member count, members.
ByteBuilder &Tail(ByteBuilder &b, const float box[6], const std::vector<FileMember> &members) {
    for (int k = 0; k < 6; ++k) b.f(box[k]);
    b.i(static_cast<int>(members.size()));
    for (const FileMember &m : members) b.i(m.code).l(m.index);
    return b;
}

class DimensionTest : public FreshDatabase {
protected:
    // Two segments whose box is (1, -5, 3)-(4, 2, 6).
    void Make_Segments() {
        // The expected indices 0 and 1 require empty tables, so this has to run before a test
        // creates any other segment.
        ASSERT_EQ(DB_Create_Segment_Tmp(1, 2, 3, 4, -5, 6), 0);
        // This segment lies wholly inside the box of segment 0, so its own box shows only in
        // dimensions that leave segment 0 out.
        ASSERT_EQ(DB_Create_Segment_Tmp(2, 0, 4, 3, 1, 5), 1);
    }
};

// ---- Creation -------------------------------------------------------------

TEST_F(DimensionTest, CreationStoresEveryValueAsGivenAndCounts) {
    Make_Segments();
    // Taken after the segments exist, because they use attribute blocks too. The attributes
    // counter is then the index the dimension's own block will get.
    const Type_Counters before = Type_Counters_Of(kTypeDimension);
    ElementRef members[2] = {{kTypeSegment, 1}, {kTypeSegment, 0}};
    // kind 6 (comment) uses no geom slot, yet all eight are kept.
    const int32_t index = DB_Create_Dimension_Tmp(6, 1, 2, members, 0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7,
                                                  -0.8, 1.25, -2.5, 0.35, 4.5, 0.5235987755982988, 3);
    ASSERT_EQ(index, 0);
    members[0].index = 77;  // the record keeps its own copy

    const DimensionRecord &d = Dimension_At(index);
    EXPECT_EQ(d.attr_index, before.attributes);
    EXPECT_EQ(d.kind, 6);
    EXPECT_EQ(d.is_extern, 1);
    // The record holds floats, so the expected values are float literals. Comparing with the
    // double 0.1 would fail, as 0.1f widened to double is a different number.
    const float geom[8] = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(d.geom[k], geom[k]) << "geom " << k;
    EXPECT_EQ(d.x, 1.25f);
    EXPECT_EQ(d.y, -2.5f);
    EXPECT_EQ(d.h, 0.35f);
    EXPECT_EQ(d.arrows_length, 4.5f);
    EXPECT_EQ(d.arrows_angle, 0.5235987755982988f);
    EXPECT_EQ(d.nb_decimal, 3);
    ASSERT_EQ(d.nb, 2);
    ASSERT_NE(d.elems, nullptr);
    EXPECT_NE(d.elems, members);
    EXPECT_EQ(d.elems[0].type, kTypeSegment);
    // Still 1 although the caller's entry was set to 77 after the call, which proves the list was
    // copied and not merely pointed to.
    EXPECT_EQ(d.elems[0].index, 1);
    EXPECT_EQ(d.elems[1].index, 0);
    EXPECT_EQ(Type_Counters_Of(kTypeDimension),
              (Type_Counters{1, before.attributes + 1, before.next_number + 1}));
    EXPECT_EQ(TypeDescriptors[kTypeDimension].confirmed, 0u) << "created temporary";
}

// Marking sets phys_dep (bit 0) to 1 and the status (bits 3 and 4) to 1, and must leave the
// remaining bits of the flag word alone. The three start values cover a dead, a hidden and an
// already marked element.
TEST_F(DimensionTest, MembersAreMarkedFromCreationOnKeepingTheirOtherBits) {
    Make_Segments();
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1), 2);
    // Every bit but phys_dep and status set, status 0 (dead).
    Flags_Of(kTypeSegment, 0) = 0xFFFFFFE6u;
    // Status 2 (hidden) with user codes 3 and 2 at 5 and 2.
    Flags_Of(kTypeSegment, 1) = 0x000002B0u;
    // Already marked: stays as it is.
    Flags_Of(kTypeSegment, 2) = 0x00000409u;

    const ElementRef members[3] = {{kTypeSegment, 0}, {kTypeSegment, 1}, {kTypeSegment, 2}};
    ASSERT_EQ(Create_Dimension(3, members), 0);
    // The low byte 0xE6 has bits 0, 3 and 4 clear. Setting bit 0 for phys_dep and bit 3 for status
    // 1 adds 9 and gives 0xEF.
    EXPECT_EQ(Flags_Of(kTypeSegment, 0), 0xFFFFFFEFu);
    // Status 2 is bit 4 alone. Marking has to clear that bit as well as set bits 3 and 0, so 0x2B0
    // becomes 0x2A9; merely OR-ing the mark in would leave status 3.
    EXPECT_EQ(Flags_Of(kTypeSegment, 1), 0x000002A9u);
    EXPECT_EQ(Flags_Of(kTypeSegment, 2), 0x00000409u);

    DB_Confirm_All_Tmp();
    EXPECT_EQ(Flags_Of(kTypeSegment, 0), 0xFFFFFFEFu) << "confirmation changes no mark";
    EXPECT_EQ(Flags_Of(kTypeSegment, 1), 0x000002A9u);
}

TEST_F(DimensionTest, BoxCoversTheMembersByTheirKind) {
    Make_Segments();
    const double at[3] = {0, 0, 7};
    const double u[3] = {1, 0, 0};
    const double v[3] = {0, 1, 0};
    ASSERT_EQ(DB_Create_Text_Tmp(at, u, v, "abc", 2.0), 0);  // box (0, -2, 0)-(6, 0, 0)

    const ElementRef first[2] = {{kTypeSegment, 0}, {kTypeText, 0}};
    // Segment 0 spans (1, -5, 3)-(4, 2, 6), and its union with the text's box is (0, -5, 0)-(6, 2,
    // 6). The y range and the upper z come from the segment, the lower x and z and the upper x
    // from the text, so dropping either member changes the result.
    ASSERT_EQ(Create_Dimension(2, first), 0);
    const Extents &e = Dimension_At(0).extents;
    EXPECT_EQ(e.min_x, 0.0f);
    EXPECT_EQ(e.min_y, -5.0f);
    EXPECT_EQ(e.min_z, 0.0f);
    EXPECT_EQ(e.max_x, 6.0f);
    EXPECT_EQ(e.max_y, 2.0f);
    EXPECT_EQ(e.max_z, 6.0f);

    // A dimension measuring a dimension takes the box stored in it.
    const ElementRef nested[1] = {{kTypeDimension, 0}};
    ASSERT_EQ(Create_Dimension(1, nested), 1);
    // Here e still refers to the extents inside record 0, so this also relies on that record
    // staying in place while record 1 is added. The comparison is bytewise, so the box must be
    // copied without any recalculation.
    EXPECT_EQ(std::memcmp(&Dimension_At(1).extents, &e, sizeof e), 0);
}

TEST_F(DimensionTest, MembersThatDoNotExistAreStoredButAddAndMarkNothing) {
    Make_Segments();
    // Together with the copy of attribute block 0 below, this catches a mark written to the wrong
    // place. No member names the model, and the attributes member must not have its own record
    // treated as a flag block.
    const uint32_t model_flags = Flags_Of(kTypeModel, 0);
    ElementAttributes first_block;
    std::memcpy(&first_block, Dbf_Get_Record(kTypeAttributes, 0), sizeof first_block);

    const ElementRef members[6] = {
        {kTypeSegment, 99},    // beyond the count
        {kTypeSegment, -1},    // no element
        {kTypePole, 0},        // a type without attributes or records
        {kTypeAttributes, 0},  // a record, but of a type without attributes
        {kTypeLine, 0},        // a type whose records never exist
        {kTypeSegment, 1},     // the one real member
    };
    ASSERT_EQ(Create_Dimension(6, members), 0);
    const DimensionRecord &d = Dimension_At(0);
    ASSERT_EQ(d.nb, 6);
    // An unresolvable member is kept in its position instead of being dropped, so nb and the order
    // of the list remain the caller's.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(d.elems[k].type, members[k].type) << k;
        EXPECT_EQ(d.elems[k].index, members[k].index) << k;
    }
    // Only segment 1, (2, 0, 4)-(3, 1, 5), bounds the dimension.
    EXPECT_EQ(d.extents.min_x, 2.0f);
    EXPECT_EQ(d.extents.min_y, 0.0f);
    EXPECT_EQ(d.extents.min_z, 4.0f);
    EXPECT_EQ(d.extents.max_x, 3.0f);
    EXPECT_EQ(d.extents.max_y, 1.0f);
    EXPECT_EQ(d.extents.max_z, 5.0f);
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 1), GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), 1u);
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 0), GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), 0u);
    EXPECT_EQ(Flags_Of(kTypeModel, 0), model_flags);
    EXPECT_EQ(std::memcmp(Dbf_Get_Record(kTypeAttributes, 0), &first_block, sizeof first_block), 0);

    // They are written as given, with their types' section codes.
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);
    ByteBuilder expected;
    // The length is 85 + 36 = 121 and does not count its own two bytes. Members that resolve to
    // nothing still take their six bytes each.
    expected.i(85 + 6 * 6);
    Fixed_Head(expected, d.attr_index);
    const float box[6] = {2, 0, 4, 3, 1, 5};
    Tail(expected, box, {{103, 99}, {103, -1}, {132, 0}, {10, 0}, {102, 0}, {103, 1}});
    EXPECT_EQ(w.records, expected.get());
}

TEST_F(DimensionTest, MemberTypeIsTakenFromItsLow16Bits) {
    Make_Segments();
    // The type field is wider than 16 bits, and lookups use only the low half, here kTypeSegment.
    // The refusal case 0x1FFFF is the counterpart: its low half is 0xFFFF, which reads as -1 and
    // is rejected.
    const ElementRef members[1] = {{0x10000 + kTypeSegment, 0}};
    ASSERT_EQ(Create_Dimension(1, members), 0);
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 0), GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), 1u);
    EXPECT_EQ(Dimension_At(0).extents.min_x, 1.0f);
    EXPECT_EQ(Dimension_At(0).elems[0].type, 0x10000 + kTypeSegment) << "stored as given";
}

struct RefusalCase {
    const char *name;
    std::vector<ElementRef> members;  // a valid segment comes first where there are any
    uint16_t nb;
    bool null_list;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class DimensionRefusalTest : public DimensionTest, public testing::WithParamInterface<RefusalCase> {};

// Refusal must be all or nothing. The lists that are present begin with a valid segment, so code
// that marked members while still checking the list would be caught by that segment's flags.
TEST_P(DimensionRefusalTest, IsRefusedWithNothingCountedOrMarked) {
    Make_Segments();
    // This pattern is status 2 with phys_dep 0, so a mark would turn it into 0x09 and changes to
    // either field would show.
    Flags_Of(kTypeSegment, 0) = 0x00000010u;
    const Type_Counters before = Type_Counters_Of(kTypeDimension);
    const RefusalCase &c = GetParam();
    // A null list with a nonzero nb is refused, whereas a null list with nb 0 is a valid dimension
    // without members, as a later test shows.
    const ElementRef *list = c.null_list ? nullptr : c.members.data();
    EXPECT_EQ(Create_Dimension(c.nb, list), -1);
    EXPECT_EQ(Type_Counters_Of(kTypeDimension), before);
    EXPECT_EQ(Flags_Of(kTypeSegment, 0), 0x00000010u);
    // The next creation gets the index the refused one would have had.
    const ElementRef one[1] = {{kTypeSegment, 1}};
    EXPECT_EQ(Create_Dimension(1, one), 0);
    EXPECT_EQ(Dimension_At(0).attr_index, before.attributes);
}

std::vector<ElementRef> Segment_Then(ElementRef bad) { return {{kTypeSegment, 0}, bad}; }

// The too-long list has 10909 entries and would need a length of 85 + 6 * 10909 = 65539, more than
// 16 bits hold. Its vector really has that many entries, so nb never promises more than the memory
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DimensionRefusalTest,
    testing::Values(RefusalCase{"Type256", Segment_Then({256, 0}), 2, false},
                    RefusalCase{"TypeMinus1", Segment_Then({-1, 0}), 2, false},
                    RefusalCase{"Type32767", Segment_Then({0x7FFF, 0}), 2, false},
                    RefusalCase{"TypeLow16Negative", Segment_Then({0x1FFFF, 0}), 2, false},
                    // Registered by no database: no section code to write.
                    RefusalCase{"Type25", Segment_Then({25, 0}), 2, false},
                    RefusalCase{"Type12WithCodecsButNoTable", Segment_Then({12, 0}), 2, false},
                    RefusalCase{"MachiningTypeWithoutItsFlags", Segment_Then({kTypeMachining, 0}), 2, false},
                    RefusalCase{"NullList", {}, 3, true},
                    RefusalCase{"TooManyMembers",
                                std::vector<ElementRef>(kDimensionMaxMembers + 1u, {kTypeSegment, 0}),
                                static_cast<uint16_t>(kDimensionMaxMembers + 1u), false}),
    [](const testing::TestParamInfo<RefusalCase> &p) { return std::string(p.param.name); });

TEST_F(DimensionTest, TheLargestListFitsTheRecordLength) {
    // 85 + 6 n must not exceed 65535: n = (65535 - 85) / 6 = 10908.
    EXPECT_EQ(kDimensionMaxMembers, 10908);
    Make_Segments();
    // The same segment is repeated throughout, so duplicates in a list are accepted and marking an
    // element again does no harm.
    const std::vector<ElementRef> members(kDimensionMaxMembers, {kTypeSegment, 1});
    ASSERT_EQ(Create_Dimension(kDimensionMaxMembers, members.data()), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);
    ASSERT_EQ(w.records.size(), size_t{87 + 6 * 10908});
    // This is 65533, just under the 16-bit limit of 65535. Adding the two bytes of the length
    // field itself gives the 65535 bytes checked above.
    EXPECT_EQ(Le16(w.records, 0), 85 + 6 * 10908);
    // The count follows the 59-byte head and the 24 bytes of extents, so it sits at offset 83 of
    // the body, after the two length bytes.
    EXPECT_EQ(Le16(w.records, 2 + 83), 10908);
}

TEST_F(DimensionTest, NoMembersGivesNoListAndAnEmptyBox) {
    const ElementRef unused[1] = {{kTypeSegment, 0}};
    ASSERT_EQ(Create_Dimension(0, nullptr), 0);
    ASSERT_EQ(Create_Dimension(0, unused), 1);  // a list with nb 0 is not looked at
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(Dimension_At(k).nb, 0);
        EXPECT_EQ(Dimension_At(k).elems, nullptr);
        EXPECT_TRUE(Extents_Is_Empty(&Dimension_At(k).extents));
    }
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);
    ByteBuilder one;
    one.i(85);
    Fixed_Head(one, Dimension_At(0).attr_index);
    // The empty box: minima 0x7F7FFFFF, maxima 0xFF7FFFFF.
    one.l(0x7F7FFFFF).l(0x7F7FFFFF).l(0x7F7FFFFF).l(0xFF7FFFFF).l(0xFF7FFFFF).l(0xFF7FFFFF);
    one.i(0);
    // Checks the expected bytes themselves before use: two length bytes and a body of 85.
    ASSERT_EQ(one.size(), size_t{87});
    ByteBuilder expected;
    expected.bytes(one.get());
    ByteBuilder second;
    second.i(85);
    Fixed_Head(second, Dimension_At(1).attr_index);
    // The bit patterns are the largest finite float and its negative. The box is inverted, so the
    // first real point added would replace both its minimum and its maximum.
    second.l(0x7F7FFFFF).l(0x7F7FFFFF).l(0x7F7FFFFF).l(0xFF7FFFFF).l(0xFF7FFFFF).l(0xFF7FFFFF);
    second.i(0);
    expected.bytes(second.get());
    EXPECT_EQ(w.records, expected.get());
}

// ---- Creation failures ----------------------------------------------------

TEST_F(DimensionTest, NoMemoryForTheListGivesMinusOneAndMarksNothing) {
    Make_Segments();
    ASSERT_EQ(Create_Dimension(0, nullptr), 0);  // the dimension table has its block
    const Type_Counters before = Type_Counters_Of(kTypeDimension);
    const ElementRef members[1] = {{kTypeSegment, 0}};
    {
        FaultHeapScope fail;
        EXPECT_EQ(Create_Dimension(1, members), -1);
        // Exactly one failure means that creation stops at the list and attempts no further
        // allocation.
        EXPECT_EQ(Fault_Heap_Failures(), 1);
    }
    EXPECT_EQ(Type_Counters_Of(kTypeDimension), before);
    // The mark is absent because the list is allocated before the members are marked. The next
    // test fails one step later and finds the marks in place.
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 0), GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), 0u);
}

// Creation runs in the order allocate list, mark members, store record. A failure in the last step
// releases the list but does not undo the marks, so a caller who gets -1 may still find its
// members marked.
TEST_F(DimensionTest, FailedStoreFreesTheListButKeepsTheMarks) {
    Make_Segments();
    const Type_Counters before = Type_Counters_Of(kTypeDimension);
    const ElementRef members[2] = {{kTypeSegment, 0}, {kTypeSegment, 1}};
    {
        // The list is allocated; the dimension table's first block is not.
        FaultHeapScope fail(1);
        EXPECT_EQ(Create_Dimension(2, members), -1);
        EXPECT_GE(Fault_Heap_Failures(), 1);
    }
    EXPECT_EQ(Type_Counters_Of(kTypeDimension), before);
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 0), GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT), 1u);
    EXPECT_EQ(Attr_Field(Flags_Of(kTypeSegment, 1), GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), 1u);
    // With the fault lifted the same call succeeds and gets index 0, so the failed attempt used up
    // no index.
    EXPECT_EQ(Create_Dimension(2, members), 0);
}

// ---- Writing --------------------------------------------------------------

TEST_F(DimensionTest, WritesConfirmedRecordsWithLengthsAndSectionCodes) {
    Make_Segments();
    const double at[3] = {0, 0, 7};
    const double u[3] = {1, 0, 0};
    const double v[3] = {0, 1, 0};
    ASSERT_EQ(DB_Create_Text_Tmp(at, u, v, "abc", 2.0), 0);
    const ElementRef members[3] = {{kTypeText, 0}, {kTypeSegment, 1}, {kTypeModel, 0}};
    ASSERT_EQ(DB_Create_Dimension_Tmp(3, 1, 3, members, 0.1, 0, 0, 0, 0, 0, 0, -1e6, 0, 0, 0, 0,
                                      0.5235987755982988, -2),
              0);
    const ElementRef nested[1] = {{kTypeDimension, 0}};
    ASSERT_EQ(Create_Dimension(1, nested), 1);
    DB_Confirm_All_Tmp();
    // Created after the confirmation, so it exists in the table but must appear neither in the
    // records nor in the header's count.
    ASSERT_EQ(Create_Dimension(0, nullptr), 2);  // temporary: not written

    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);
    EXPECT_EQ(w.section_flag, 1);

    // Text (0, -2, 0)-(6, 0, 0) and segment 1 (2, 0, 4)-(3, 1, 5); the model
    // adds nothing.
    const float box[6] = {0, -2, 0, 6, 1, 5};
    ByteBuilder expected;
    expected.i(85 + 6 * 3).l(Dimension_At(0).attr_index).b(3).b(1);
    expected.f(0.1f).f(0).f(0).f(0).f(0).f(0).f(0).f(-1e6f);
    // nb_decimal is a signed byte, so -2 is written as its two's complement 0xFE.
    expected.f(0).f(0).f(0).f(0).f(0.5235987755982988f).b(0xFE);
    Tail(expected, box, {{108, 0}, {103, 1}, {107, 0}});
    expected.i(85 + 6);
    Fixed_Head(expected, Dimension_At(1).attr_index);
    Tail(expected, box, {{109, 0}});
    EXPECT_EQ(w.records, expected.get());
    // The first record takes 105 bytes and the second 93, 198 in all, with no padding between
    // them.
    EXPECT_EQ(expected.size(), size_t{(87 + 6 * 3) + (87 + 6)});

    const Bytes file = Read_File(w.path);
    ASSERT_GE(file.size(), size_t{kSectionHeaderBytes});
    EXPECT_EQ(Le16(file, 0), 109);
    EXPECT_EQ(Le32(file, 6), 2u);
    EXPECT_EQ(Le16(file, 10), 1);
}

// ---- Reading --------------------------------------------------------------

TEST_F(DimensionTest, ReadBackThroughTheSlotsGivesTheRecordsWithoutMarking) {
    Make_Segments();
    const ElementRef members[3] = {{kTypeSegment, 1}, {kTypeSegment, -1}, {kTypeSegment, 0}};
    ASSERT_EQ(DB_Create_Dimension_Tmp(4, 1, 3, members, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                      0.5235987755982988, 3),
              0);
    ASSERT_EQ(Create_Dimension(0, nullptr), 1);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);

    // Creation already marked this segment, so its flags are cleared first; otherwise a mark made
    // by the reader could not be told apart.
    Flags_Of(kTypeSegment, 0) = 0;
    ASSERT_EQ(Read_Section(kTypeDimension, w.path, 0, 2), kFileOk);
    // Reading appends: the two originals stay at 0 and 1, and their copies land at 2 and 3. That
    // is why the loop compares k with k + 2.
    ASSERT_EQ(TypeDescriptors[kTypeDimension].count, 4u);
    EXPECT_EQ(Flags_Of(kTypeSegment, 0), 0u) << "reading marks nothing";

    for (int32_t k = 0; k < 2; ++k) {
        const DimensionRecord &a = Dimension_At(k);
        const DimensionRecord &b = Dimension_At(k + 2);
        // The attribute index comes back as written here, unlike the member indices below, which
        // are shifted.
        EXPECT_EQ(b.attr_index, a.attr_index);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.is_extern, a.is_extern);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(b.geom[i], a.geom[i]);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        EXPECT_EQ(b.h, a.h);
        EXPECT_EQ(b.arrows_length, a.arrows_length);
        EXPECT_EQ(b.arrows_angle, a.arrows_angle);
        EXPECT_EQ(b.nb_decimal, a.nb_decimal);
        EXPECT_EQ(std::memcmp(&b.extents, &a.extents, sizeof a.extents), 0);
        EXPECT_EQ(b.nb, a.nb);
    }
    const DimensionRecord &r = Dimension_At(2);
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.is_extern, 1);
    EXPECT_EQ(r.nb_decimal, 3);
    EXPECT_EQ(r.arrows_angle, 0.5235987755982988f);
    ASSERT_EQ(r.nb, 3);
    ASSERT_NE(r.elems, nullptr);
    // Indices are shifted by the confirmed count of their type (2
    // segments), except -1.
    EXPECT_EQ(r.elems[0].type, kTypeSegment);
    // Only segments 0 and 1 exist, so index 3 has no target yet. The reader does the shift without
    // checking that the element is there.
    EXPECT_EQ(r.elems[0].index, 1 + 2);
    EXPECT_EQ(r.elems[1].index, -1);
    EXPECT_EQ(r.elems[2].index, 0 + 2);
    EXPECT_EQ(Dimension_At(3).elems, nullptr);
    EXPECT_TRUE(Extents_Is_Empty(&Dimension_At(3).extents));
}

// One record of two members, the second of the given section code.
Bytes Two_Member_Record(int second_code) {
    ByteBuilder b;
    b.i(85 + 12);
    Fixed_Head(b, 0);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    // The code under test is in second place, so the reader meets it only after a member that
    // converts normally.
    Tail(b, box, {{103, 0}, {second_code, 0}});
    return b.get();
}

TEST_F(DimensionTest, UnknownMemberSectionCodeGives47) {
    Make_Segments();
    const uint32_t before = TypeDescriptors[kTypeDimension].count;
    EXPECT_EQ(Read_Section(kTypeDimension, Section_File_With(Two_Member_Record(999)), 0, 1),
              kFileUnknownSection);
    EXPECT_EQ(TypeDescriptors[kTypeDimension].count, before);
    // The same record with a known code reads.
    EXPECT_EQ(Read_Section(kTypeDimension, Section_File_With(Two_Member_Record(108)), 0, 1), kFileOk);
    // The good record lands at index 0, so the refused one left no gap. Code 108 is turned back
    // into the in-memory text type even though no text exists.
    EXPECT_EQ(Dimension_At(0).elems[1].type, kTypeText);
}

TEST_F(DimensionTest, ReadWithoutMemoryForTheListGives4) {
    const std::string path = Section_File_With(Two_Member_Record(103));
    // No memory for the member list: the slot is there, the list is not.
    ASSERT_EQ(Create_Dimension(0, nullptr), 0);
    {
        GeoFile *f = Open_Section_For_Reading(path);
        ASSERT_NE(f, nullptr);
        {
            FaultHeapScope fail;
            // The read slot is called directly on a file that is already open, so the injected
            // fault hits the reader's own allocation and not the opening of the file.
            EXPECT_EQ(TypeHandlerRows[kTypeDimension].read(f, 0, 1), kFileNoMemory);
            EXPECT_EQ(Fault_Heap_Failures(), 1);
        }
        GeoFile_Close(f);
    }
    // Only the dimension created above is counted; the record whose list could not be allocated is
    // not.
    EXPECT_EQ(TypeDescriptors[kTypeDimension].count, 1u);
}

// ---- Release --------------------------------------------------------------

// The dimension's row installs its writer and reader: a dimension written
// through the slots comes back as a new record with its own member list.
TEST_F(DimensionTest, ADimensionWrittenThroughItsSlotsReadsBack) {
    Make_Segments();
    const ElementRef members[2] = {{kTypeSegment, 0}, {kTypeSegment, 1}};
    ASSERT_EQ(Create_Dimension(2, members), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection w = Write_Section(kTypeDimension);
    ASSERT_EQ(w.result, kFileOk);
    ASSERT_EQ(Read_Section(kTypeDimension, w.path, 0, 1), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeDimension].count, 2u);
    const DimensionRecord &read = Dimension_At(1);
    ASSERT_EQ(read.nb, 2);
    // Each record must own a separate list. A shared one would be freed twice when the tables are
    // emptied.
    EXPECT_NE(read.elems, Dimension_At(0).elems);
    // Indices come back shifted by the segments' confirmed count.
    const uint32_t segments = TypeDescriptors[kTypeSegment].confirmed;
    EXPECT_EQ(read.elems[0].type, kTypeSegment);
    EXPECT_EQ(read.elems[0].index, static_cast<int32_t>(segments));
    EXPECT_EQ(read.elems[1].index, static_cast<int32_t>(segments + 1));
}

TEST_F(DimensionTest, ReleaseSlotFreesTheListOnce) {
    Make_Segments();
    const ElementRef members[2] = {{kTypeSegment, 0}, {kTypeSegment, 1}};
    ASSERT_EQ(Create_Dimension(2, members), 0);
    ASSERT_EQ(Create_Dimension(0, nullptr), 1);
    Release_Record(kTypeDimension, 0);
    Release_Record(kTypeDimension, 1);
    // Release clears the pointer as well as freeing the list. That is what makes the repeated
    // release below harmless, and the later emptying of the tables too.
    EXPECT_EQ(Dimension_At(0).elems, nullptr);
    Release_Record(kTypeDimension, 0);   // nothing left to free
    Release_Record(kTypeDimension, 50);  // no such record
    // Emptying the tables releases confirmed, temporary and read records
    // (LeakSanitizer reports any list left behind).
    ASSERT_EQ(Create_Dimension(2, members), 2);
    DB_Confirm_All_Tmp();
    ASSERT_EQ(Create_Dimension(2, members), 3);
    ASSERT_EQ(Read_Section(kTypeDimension, Section_File_With(Two_Member_Record(103)), 0, 1), kFileOk);
    // At this point records 2, 3 and 4 (confirmed, temporary and read) each own a list, while 0
    // and 1 have none, so one call covers all these states.
    close_zarn_db();
    EXPECT_EQ(TypeDescriptors[kTypeDimension].count, 0u);
}

// Databases opened, filled and closed over and over must not grow the heap:
// every string and member list is released when the tables are emptied.
TEST(DimensionLifecycle, CyclingDatabasesDoesNotGrowTheHeap) {
#ifndef DIMENSION_TEST_ASAN
    GTEST_SKIP() << "measured with AddressSanitizer's allocator statistics (asan preset)";
#else
    Fault_Heap_Reset();
    // This test does not use the fixture, so it clears the fault setting and shuts the database
    // down itself to start from a known state.
    Database_Shutdown();
    const double at[3] = {1, 2, 3};
    const double u[3] = {1, 0, 0};
    const double v[3] = {0, 1, 0};
    auto cycle = [&](int round) {
        new_zarn_db(0);
        for (int k = 0; k < 100; ++k) {
            const int32_t seg = DB_Create_Segment_Tmp(0, 0, 0, k, k, 0);
            const int32_t text = DB_Create_Text_Tmp(at, u, v, "a label of some length", 2.0);
            const ElementRef members[3] = {{kTypeSegment, seg}, {kTypeText, text}, {kTypeSegment, -1}};
            DB_Create_Dimension_Tmp(0, 0, 3, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0.5, 2);
            // On even rounds elements 0 to 50 are confirmed and the 49 later ones stay temporary;
            // on odd rounds everything stays temporary.
            if (k == 50 && round % 2 == 0) DB_Confirm_All_Tmp();  // confirmed and temporary alike
        }
        close_zarn_db();
    };
    // The first rounds let allocations that are made once and then kept reach their final size, so
    // they are not mistaken for growth. Five rounds include both the even and the odd variant.
    for (int round = 0; round < 5; ++round) cycle(round);
    const size_t settled = __sanitizer_get_current_allocated_bytes();
    for (int round = 0; round < 200; ++round) cycle(round);
    // The 200 rounds create 20000 dimensions, so even one small block lost per dimension would
    // stand out. Ending lower than the settled level is allowed.
    EXPECT_LE(__sanitizer_get_current_allocated_bytes(), settled);
    Database_Shutdown();
#endif
}

}  // namespace
