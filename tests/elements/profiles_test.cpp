// Tests of profiles: creation and its refusals, the section-120 record
// byte by byte, the reader with its index rebasing, and the failure codes.
#include "elements/element_types.h"
#include "elements/profiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "database.h"
#include "db/registry.h"
#include "fault_heap.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "runtime/trace.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// An empty box is stored inverted, each minimum above its maximum, so a real box cannot be
// mistaken for it. The constants are bit patterns because the tests compare the file's raw 32-bit
// words.
constexpr uint32_t kEmptyMin = 0x7F7FFFFF;  // the largest float
constexpr uint32_t kEmptyMax = 0xFF7FFFFF;  // its negation
// Bytes after the length prefix of a profile without members.
constexpr uint32_t kFixedLength = 4 + 2 + 2 + 2 + 15 * 8 + 24 + 2;

// The twelve doubles every profile of these tests is created with.
struct Params {
    // Neighbouring fields differ in value, so two of them swapped in the record change the
    // expected bytes.
    double z_rough = 1.5, z_curr = -2.25, z_finish = 3.0;
    double x = 10.0, y = 20.0, z = 30.0;
    double b = 0.5, h = 0.75, a = 3.0, sx = 4.0, sy = 5.0, r = 6.0;
};

// The fixture leaves the database flags as the base class sets them; the refusal of surface type 6
// depends on that.
class ProfilesTest : public FreshDatabase {
protected:
    // Returns what the creator returns: the new record's index, or -1 on refusal. The new profile
    // is temporary until DB_Confirm_All_Tmp runs.
    static int32_t Create(char kind, uint16_t nb, const ElementRef *elems, char closed = 0, char mat = 0,
                          const Params &p = Params{}) {
        // The creator takes closed and mat last, after the twelve doubles, while this helper takes
        // them before the parameters so that most calls can leave the doubles out.
        return DB_Create_Profile_Tmp(kind, nb, elems, p.z_rough, p.z_curr, p.z_finish, p.x, p.y, p.z, p.b,
                                     p.h, p.a, p.sx, p.sy, p.r, closed, mat);
    }
    // Gives the live table row, not a copy, so a test can also change a record in place through
    // it.
    static ProfileRecord &Stored(uint32_t index) {
        return *static_cast<ProfileRecord *>(Dbf_Get_Record(kTypeProfile, index));
    }
    // A snapshot of the type's counters; two equal snapshots around a refused creation show that
    // it used up no index and no attribute record.
    static Type_Counters Now() { return Type_Counters_Of(kTypeProfile); }
    // The record's fields after the prefix and attr_index, up to the
    // extents: kind, closed, mat and the fifteen doubles (normal 0, 0, 1).
    static void Fields(ByteBuilder &out, int kind, int closed, int mat, const Params &p = Params{}) {
        // The kind goes in as the 16-bit value expected in the file, so a caller passes 0xFFFF,
        // not -1, for kind -1.
        out.i(kind).i(closed).i(mat);
        out.d(p.z_rough).d(p.z_curr).d(p.z_finish).d(p.x).d(p.y).d(p.z);
        out.d(0.0).d(0.0).d(1.0);
        out.d(p.b).d(p.h).d(p.a).d(p.sx).d(p.sy).d(p.r);
    }
    static void Empty_Extents(ByteBuilder &out) {
        // Three minima come before three maxima, six 4-byte values that make up the 24 bytes
        // counted in kFixedLength.
        out.l(kEmptyMin).l(kEmptyMin).l(kEmptyMin).l(kEmptyMax).l(kEmptyMax).l(kEmptyMax);
    }
};

// Builds the expected record independently of the writer and compares whole byte strings, so a
// field that is moved, resized or missing shows up.
TEST_F(ProfilesTest, TheFileRecordHoldsEveryFieldInOrder) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 10, -2, 1), 0);
    const ElementRef members[] = {{kTypePoint, 0}, {kTypeSegment, 0}, {kTypeModel, 0}};
    // The attribute count before the creation is the index the new profile receives as its
    // attr_index.
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    // Kind -1 is the byte 0xFF; closed 3 keeps bit 0, mat 2 loses it.
    ASSERT_EQ(Create(static_cast<char>(-1), 3, members, 3, 2), 0);
    // The section writer takes confirmed records only; without this step the section would come
    // out empty.
    DB_Confirm_All_Tmp();

    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    EXPECT_EQ(s.section_flag, 1);
    ByteBuilder want;
    // The prefix leaves out its own two bytes: 156 fixed bytes plus 3 members of 6 bytes give 174,
    // for a record of 176 bytes.
    want.i(kFixedLength + 3 * 6).l(attr);
    Fields(want, 0xFFFF, 1, 0);
    // The point (1, 2, 3) and the segment's ends; the model adds nothing.
    want.f(0).f(-2).f(0).f(10).f(2).f(3);
    // The list is a 16-bit count, then per member a 16-bit section code and a 32-bit index. The
    // file names a type by its section code, not by its number in memory.
    want.i(3).i(101).l(0).i(103).l(0).i(107).l(0);
    ASSERT_EQ(want.size(), 158u + 6 * 3);
    EXPECT_EQ(s.records, want.get());

    const ProfileRecord &p = Stored(0);
    // The creator has no normal among its parameters; it fills in the z axis itself.
    EXPECT_EQ(p.nx, 0.0);
    EXPECT_EQ(p.ny, 0.0);
    EXPECT_EQ(p.nz, 1.0);
    // Compares the whole flag word: closed 3 sets its flag through bit 0, and mat 2, with bit 0
    // clear, must set nothing.
    EXPECT_EQ(p.flags, kProfileClosed);
}

TEST_F(ProfilesTest, KindIsSignExtendedAndOnlyBitZeroOfClosedAndMatCounts) {
    struct Case {
        int kind, closed, mat;
        uint16_t file_kind;
        int file_closed, file_mat;
    };
    // In the first row 3 is binary 11 and counts as closed, while 2 is binary 10 and does not
    // count as mat. Kind -128 is byte 0x80 and widens to 0xFF80; 127 stays 0x007F.
    const Case cases[] = {
        {-1, 3, 2, 0xFFFF, 1, 0}, {-128, 2, 2, 0xFF80, 0, 0}, {127, 0, 1, 0x007F, 0, 1},
        {24, 1, 3, 0x0018, 1, 1}, {0, 0xFF, 0xFE, 0, 1, 0},   {7, 0, 0, 7, 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_GE(Create(static_cast<char>(c.kind), 0, nullptr, static_cast<char>(c.closed),
                         static_cast<char>(c.mat)),
                  0);
    }
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    // Without members each record has its minimum size, 2 prefix bytes plus 156, so record k
    // starts at k * 158.
    ASSERT_EQ(s.records.size(), std::size(cases) * 158);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case &c = cases[k];
        const size_t at = k * 158;
        // Kind sits at offset 6, after the 2-byte prefix and the 4-byte attribute index; closed
        // and mat follow at 8 and 10.
        EXPECT_EQ(Le16(s.records, at + 6), c.file_kind) << "case " << k;
        EXPECT_EQ(Le16(s.records, at + 8), c.file_closed) << "case " << k;
        EXPECT_EQ(Le16(s.records, at + 10), c.file_mat) << "case " << k;
        const ProfileRecord &p = Stored(static_cast<uint32_t>(k));
        // In memory the kind keeps its sign, so it is compared as a signed byte, unlike the file's
        // unsigned 16-bit value above.
        EXPECT_EQ(p.kind, static_cast<int8_t>(c.kind)) << "case " << k;
        EXPECT_EQ((p.flags & kProfileClosed) != 0, c.file_closed == 1) << "case " << k;
        EXPECT_EQ((p.flags & kProfileMat) != 0, c.file_mat == 1) << "case " << k;
    }
}

TEST_F(ProfilesTest, AProfileWithoutMembersKeepsAnEmptyBoxAndWritesIt) {
    // Point 0 is never created here; the list only shows that nb, not the pointer, decides whether
    // members are kept.
    const ElementRef unused[] = {{kTypePoint, 0}};
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    ASSERT_EQ(Create(0, 0, nullptr), 0);
    ASSERT_EQ(Create(0, 0, unused), 1);  // a list given with nb 0 is not kept
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(Stored(i).nb, 0);
        EXPECT_EQ(Stored(i).elems, nullptr);
        EXPECT_TRUE(Extents_Is_Empty(&Stored(i).extents));
    }
    DB_Confirm_All_Tmp();

    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    ByteBuilder want;
    for (uint32_t i = 0; i < 2; ++i) {
        // Creations take consecutive attribute records, so the second profile's index is one
        // higher.
        want.i(kFixedLength).l(attr + i);
        Fields(want, 0, 0, 0);
        Empty_Extents(want);
        // The count is written even when it is zero, so the reader finds it at the same offset in
        // each record.
        want.i(0);
    }
    ASSERT_EQ(want.size(), 2u * 158);
    EXPECT_EQ(s.records, want.get());
}

TEST_F(ProfilesTest, MembersAreCopiedUncheckedInTheCallersOrder) {
    // The only member that exists: with a single point, the box must collapse to that point,
    // whatever else the list names.
    ASSERT_EQ(DB_Create_Point_Tmp(-1, 4, 0.5), 0);
    // Repeated members and references to records that do not exist (or to
    // no record at all, -1) are stored as given and bound nothing.
    ElementRef members[] = {{kTypeSegment, 7}, {kTypePoint, 0}, {kTypePoint, -1},
                            {kTypePoint, 0},   {kTypeText, 99}, {kTypeLine, 0}};
    const std::vector<ElementRef> given(std::begin(members), std::end(members));
    ASSERT_EQ(Create(0, 6, members), 0);
    members[1].index = 55;  // the caller's array is not the record's

    const ProfileRecord &p = Stored(0);
    ASSERT_EQ(p.nb, 6);
    ASSERT_NE(p.elems, nullptr);
    for (size_t k = 0; k < given.size(); ++k) {
        EXPECT_EQ(p.elems[k].type, given[k].type) << k;
        EXPECT_EQ(p.elems[k].index, given[k].index) << k;
    }
    // Minimum and maximum coincide, which shows that the missing segment, text and line and the
    // point with index -1 added nothing. The coordinates are exact as floats, so equality holds.
    EXPECT_EQ(p.extents.min_x, -1.0f);
    EXPECT_EQ(p.extents.max_x, -1.0f);
    EXPECT_EQ(p.extents.min_y, 4.0f);
    EXPECT_EQ(p.extents.max_z, 0.5f);

    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    ByteBuilder list;
    list.i(6).i(103).l(7).i(101).l(0).i(101).l(-1).i(101).l(0).i(108).l(99).i(102).l(0);
    // The member count is the last 2 of the 158 fixed bytes, so the tail starts at offset 156 and
    // runs for 2 + 6 * 6 = 38 bytes.
    const Bytes tail(s.records.begin() + 158 - 2, s.records.end());
    EXPECT_EQ(tail, list.get());
}

TEST_F(ProfilesTest, TheBoxIsThatOfTheMembersIncludingComposites) {
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 2, 3, 0), 0);
    // Centre (10, 20, 5), radius 3 and normal z give a box of 7 to 13 in x, 17 to 23 in y and 5 in
    // z.
    ASSERT_EQ(DB_Create_Circle_3d_Tmp(10, 20, 5, 3, 0, 0, 1), 0);
    const ElementRef inner[] = {{kTypeSegment, 0}};
    ASSERT_EQ(Create(0, 1, inner), 0);
    // A profile inside a profile contributes its stored box.
    const ElementRef outer[] = {{kTypeProfile, 0}, {kTypeCircle, 0}};
    ASSERT_EQ(Create(0, 2, outer), 1);
    const Extents &e = Stored(1).extents;
    // The zero minima can only come from the nested profile's segment; the circle alone would give
    // 7, 17 and 5.
    EXPECT_EQ(e.min_x, 0.0f);
    EXPECT_EQ(e.min_y, 0.0f);
    EXPECT_EQ(e.min_z, 0.0f);
    EXPECT_EQ(e.max_x, 13.0f);
    EXPECT_EQ(e.max_y, 23.0f);
    EXPECT_EQ(e.max_z, 5.0f);
}

TEST_F(ProfilesTest, ConsecutiveProfilesAreNamedPf1AndPf2) {
    const uint32_t attr = TypeDescriptors[kTypeAttributes].count;
    const int32_t first = Create(1, 0, nullptr);
    // Creation has already reserved the attribute record; this call names it. Doing it before the
    // second creation also shows that naming takes no further attribute record, since the second
    // index is attr + 1.
    DB_Build_Attrib(kTypeProfile, first);
    const int32_t second = Create(1, 0, nullptr);
    DB_Build_Attrib(kTypeProfile, second);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(Stored(0).attr_index, attr);
    EXPECT_EQ(Stored(1).attr_index, attr + 1);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeProfile, first)->name, "PF1");
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeProfile, second)->name, "PF2");
}

TEST_F(ProfilesTest, OnlyConfirmedProfilesAreWritten) {
    ASSERT_EQ(Create(0, 0, nullptr), 0);
    WrittenSection s = Write_Section(kTypeProfile);
    EXPECT_EQ(s.result, kFileOk);
    EXPECT_TRUE(s.records.empty());
    // Confirmation covers the records present now. The profile created next stays temporary, so
    // the second write still holds one record.
    DB_Confirm_All_Tmp();
    ASSERT_EQ(Create(0, 0, nullptr), 1);  // temporary again
    s = Write_Section(kTypeProfile);
    EXPECT_EQ(s.result, kFileOk);
    EXPECT_EQ(s.records.size(), 158u);
}

TEST_F(ProfilesTest, ListsTheLibraryCannotStoreOrWriteAreRefusedWithNothingCounted) {
    const ElementRef bad_type[] = {{kTypePoint, 0}, {256, 0}};
    const ElementRef negative_type[] = {{-1, 0}};
    const ElementRef wide_type[] = {{0x1FFFF, 0}};  // a type names itself in its low 16 bits: -1
    // Types that no database registers have no section code to write.
    const ElementRef unregistered_type[] = {{kTypePoint, 0}, {25, 0}};
    const ElementRef surface_type[] = {{6, 0}};  // registered only with flags 2
    // One member over the limit, with a type that is otherwise accepted, so that only the length
    // can cause the refusal.
    const std::vector<ElementRef> too_many(kProfileMaxMembers + 1u, ElementRef{kTypeModel, 0});
    struct Case {
        const char *what;
        uint16_t nb;
        const ElementRef *elems;
    };
    const Case cases[] = {
        {"type 256", 2, bad_type},
        {"type -1", 1, negative_type},
        {"type 0x1FFFF", 1, wide_type},
        {"type 25 after a point", 2, unregistered_type},
        {"the surface type 6 in a database without it", 1, surface_type},
        {"null list", 1, nullptr},
        {"more members than a record frames", static_cast<uint16_t>(too_many.size()), too_many.data()},
    };
    // Taken once, before the loop: a refusal that counted something would fail its own case and
    // the ones after it.
    const Type_Counters before = Now();
    for (const Case &c : cases) {
        EXPECT_EQ(Create(0, c.nb, c.elems), -1) << c.what;
        EXPECT_TRUE(Now() == before) << c.what;
    }
    // The next creation takes the indices the refusals did not use.
    ASSERT_EQ(Create(0, 0, nullptr), 0);
    // The attribute index is the one free before the refusals, so none of them consumed an
    // attribute record.
    EXPECT_EQ(Stored(0).attr_index, before.attributes);
}

TEST_F(ProfilesTest, TheLargestListFitsTheLengthPrefixExactly) {
    // The header's limit must agree with the record layout: the length field
    // counts kFixedLength + 6 per member and holds at most 65535.
    const uint32_t max = kProfileMaxMembers;
    // With 156 fixed bytes the two checks allow only 10896 members: 156 + 6 * 10896 = 65532 fits
    // in 16 bits, while one more member gives 65538.
    ASSERT_LE(kFixedLength + 6 * max, 65535u);
    ASSERT_GT(kFixedLength + 6 * (max + 1), 65535u);

    const std::vector<ElementRef> members(max, ElementRef{kTypeModel, 0});
    ASSERT_EQ(Create(0, static_cast<uint16_t>(max), members.data()), 0);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    ASSERT_EQ(s.records.size(), 158u + 6 * max);
    // The prefix reads 65532 and the count at offset 156 reads 10896; a length that had wrapped
    // around would show here.
    EXPECT_EQ(Le16(s.records, 0), kFixedLength + 6 * max);
    EXPECT_EQ(Le16(s.records, 156), max);
}

TEST_F(ProfilesTest, ARecordTooLongForItsPrefixIsAWriteFailure) {
    ASSERT_EQ(Create(0, 0, nullptr), 0);
    // One member more than the creator accepts, put into the table by hand.
    const uint16_t nb = kProfileMaxMembers + 1;
    // The list must come from the library's own allocator, because the table releases it as if the
    // creator had made it.
    auto *list = static_cast<ElementRef *>(Mem_Alloc(nb, static_cast<int32_t>(sizeof(ElementRef)), "test"));
    ASSERT_NE(list, nullptr);
    for (uint16_t k = 0; k < nb; ++k) list[k] = ElementRef{kTypeModel, 0};
    Stored(0).elems = list;  // released with the table
    // Set along with the pointer, so that the count matches the elements allocated. The record
    // would need a length of 65538, more than its prefix can hold.
    Stored(0).nb = nb;
    DB_Confirm_All_Tmp();
    EXPECT_EQ(Write_Section(kTypeProfile).result, kFileWriteFailed);
}

TEST_F(ProfilesTest, AllocationFailuresCountNothing) {
    const ElementRef members[] = {{kTypeModel, 0}};
    const Type_Counters before = Now();
    {
        // The scope fails the first allocation made inside it and ends with the block, so that the
        // code after it allocates normally again.
        FaultHeapScope fail;  // the member list
        EXPECT_EQ(Create(0, 1, members), -1);
    }
    EXPECT_TRUE(Now() == before);
    {
        // Relies on the table still having no block: the attempt above stopped at the list, before
        // the table was asked for a row. A profile created earlier in this test would remove the
        // second allocation.
        FaultHeapScope fail(1);  // the list succeeds, the table's first block fails
        EXPECT_EQ(Create(0, 1, members), -1);
        // Shows that the -1 came from a failed allocation and not from some other refusal.
        EXPECT_GT(Fault_Heap_Failures(), 0);
    }
    EXPECT_TRUE(Now() == before);
    // The same call succeeds once memory is available, and takes index 0 and the attribute record
    // the failures left unused.
    ASSERT_EQ(Create(0, 1, members), 0);
    EXPECT_EQ(Stored(0).attr_index, before.attributes);
    EXPECT_EQ(Stored(0).elems[0].type, kTypeModel);
}

// Reading ------------------------------------------------------------------

class ProfileReadTest : public ProfilesTest {
protected:
    // The two bases differ, so a rebased value shows which type's count was added: 2 becomes 502
    // with one and 72 with the other.
    static constexpr uint32_t kMachiningBase = 500;  // confirmed records of type 51
    static constexpr uint32_t kPartBase = 70;        // of type 22

    // Types 51 and 22 hold no records here; only their confirmed counts
    // matter, set just before each load (confirmation would reset them).
    static int16_t Read(const std::string &path, uint16_t version, uint32_t count) {
        // The reader shifts indices by the confirmed counts it finds, so these must be in place
        // before the section is read.
        TypeDescriptors[kTypeMachining].confirmed = kMachiningBase;
        TypeDescriptors[22].confirmed = kPartBase;
        return Read_Section(kTypeProfile, path, version, count);
    }
    // A whole record of one member with the given member code.
    static Bytes Record_With_Member(int code, int32_t index) {
        // Built by hand so that it can carry a code no creator would write. The prefix is 156 + 6
        // = 162, and attribute index 9 is a recognisable value to find again after reading.
        ByteBuilder out;
        out.i(kFixedLength + 6).l(9);
        Fields(out, 0, 0, 0);
        Empty_Extents(out);
        out.i(1).i(code).l(index);
        return out.get();
    }
};

TEST_F(ProfileReadTest, ARoundTripAppendsTheRecordsWithTheirMembersRebased) {
    ASSERT_EQ(DB_Create_Point_Tmp(1, 1, 1), 0);
    ASSERT_EQ(DB_Create_Point_Tmp(2, 2, 2), 1);
    const ElementRef members[] = {{kTypePoint, 1}, {kTypePoint, -1}, {kTypeModel, 0}};
    Params p;
    p.a = 0.25;  // kind 1: an angle, never rebased
    ASSERT_EQ(Create(1, 3, members, 1, 1, p), 0);
    ASSERT_EQ(Create(static_cast<char>(-5), 0, nullptr, 0, 1), 1);
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    // Captured after writing and before reading, to show that loading neither takes attribute
    // records nor moves the numbering of new profiles.
    const uint32_t attributes = TypeDescriptors[kTypeAttributes].count;
    const uint32_t next_number = TypeDescriptors[kTypeProfile].next_number;

    ASSERT_EQ(Read(s.path, 202, 2), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeProfile].count, 4u);
    EXPECT_EQ(TypeDescriptors[kTypeProfile].confirmed, 2u);  // read records stay temporary
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, attributes);
    EXPECT_EQ(TypeDescriptors[kTypeProfile].next_number, next_number);

    for (uint32_t k = 0; k < 2; ++k) {
        const ProfileRecord &w = Stored(k);
        const ProfileRecord &r = Stored(2 + k);
        EXPECT_EQ(r.attr_index, w.attr_index) << k;  // as read, not reassigned
        EXPECT_EQ(r.kind, w.kind) << k;
        EXPECT_EQ(r.flags, w.flags) << k;
        // Compares the fifteen doubles as one run of bytes from z_rough to the last, which needs
        // them to stay adjacent in ProfileRecord. It also covers a, which kind 1 leaves unshifted.
        EXPECT_EQ(std::memcmp(&r.z_rough, &w.z_rough, 15 * sizeof(double)), 0) << k;
        EXPECT_EQ(std::memcmp(&r.extents, &w.extents, sizeof(Extents)), 0) << k;
        EXPECT_EQ(r.nb, w.nb) << k;
    }
    EXPECT_EQ(Stored(3).kind, -5);
    EXPECT_EQ(Stored(3).elems, nullptr);
    // Each index moves by its type's confirmed count; -1 stays.
    const ElementRef *m = Stored(2).elems;
    ASSERT_NE(m, nullptr);
    // The loaded record owns its own list; two records sharing one would have it released twice.
    EXPECT_NE(m, Stored(0).elems);
    EXPECT_EQ(m[0].type, kTypePoint);
    // Two points were confirmed before the load, so index 1 becomes 3; below, the one confirmed
    // model turns 0 into 1.
    EXPECT_EQ(m[0].index, 1 + 2);
    EXPECT_EQ(m[1].type, kTypePoint);
    EXPECT_EQ(m[1].index, -1);
    EXPECT_EQ(m[2].type, kTypeModel);
    EXPECT_EQ(m[2].index, 0 + 1);
}

// Names which type's confirmed count is added to a slot; kNone means the value must come back
// unchanged.
TEST_F(ProfileReadTest, IndexSlotsAreRebasedByKind) {
    enum Base { kNone, kProfiles, kMachining, kParts };
    struct Case {
        int kind;
        double a, sy;
        double a_read;
        Base a_base;
        double sy_read;
        Base sy_base;
    };
    // Both -1 and 4294967295, the same 32 bits read as unsigned, mean no record and are not
    // shifted. With 16 profiles confirmed, kind 7 turns a = 3 into 19; kind 24 shifts two slots, a
    // = 1 to 17 and sy = 2 to 502.
    const Case cases[] = {
        {7, 3, 9, 3, kProfiles, 9, kNone},
        {10, 0, 9, 0, kProfiles, 9, kNone},
        {10, -1, 9, -1, kNone, 9, kNone},
        {7, 4294967295.0, 9, 4294967295.0, kNone, 9, kNone},
        {8, 2, 9, 2, kMachining, 9, kNone},
        {36, 0, 9, 0, kMachining, 9, kNone},
        {36, -1, 9, -1, kNone, 9, kNone},
        {20, 5, 9, 5, kParts, 9, kNone},
        {21, -1, 9, -1, kNone, 9, kNone},
        {21, 1, 9, 1, kParts, 9, kNone},
        {24, 1, 2, 1, kProfiles, 2, kMachining},
        {24, -1, -1, -1, kNone, -1, kNone},
        {24, 4294967295.0, 3, 4294967295.0, kNone, 3, kMachining},
        {0, 3, 9, 3, kNone, 9, kNone},
        {1, 3, 9, 3, kNone, 9, kNone},
        {11, 3, 9, 3, kNone, 9, kNone},
    };
    constexpr uint32_t n = std::size(cases);
    for (const Case &c : cases) {
        Params p;
        p.a = c.a;
        p.sy = c.sy;
        ASSERT_GE(Create(static_cast<char>(c.kind), 0, nullptr, 0, 0, p), 0);
    }
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    ASSERT_EQ(Read(s.path, 202, n), kFileOk);

    auto base = [&](Base b) -> double {
        switch (b) {
            case kProfiles:
                return n;  // the profiles confirmed before the load
            case kMachining:
                return kMachiningBase;
            case kParts:
                return kPartBase;
            case kNone:
                break;
        }
        return 0;
    };
    for (uint32_t k = 0; k < n; ++k) {
        const Case &c = cases[k];
        // The originals hold rows 0 to n - 1 and the loaded copies follow in the same order, so
        // case k is read back at n + k.
        const ProfileRecord &r = Stored(n + k);
        EXPECT_EQ(r.a, c.a_read + base(c.a_base)) << "case " << k << " kind " << c.kind;
        EXPECT_EQ(r.sy, c.sy_read + base(c.sy_base)) << "case " << k << " kind " << c.kind;
        // The slot b is no index for these kinds, so it serves as a check that the shift touches
        // nothing beside a and sy.
        EXPECT_EQ(r.b, Params{}.b) << "case " << k;
    }
}

TEST_F(ProfileReadTest, BeforeVersion202ARoundProfileMovesItsMachiningIndex) {
    struct Case {
        int kind;
        double a, sy;
        double a_read, sy_read;
    };
    // The reader adds the number of confirmed profiles, which here is the number of cases; adding
    // a case means changing this value, as the assertion below enforces.
    constexpr double kProfilesBase = 5;  // the profiles below, all confirmed
    const Case cases[] = {
        // sy := a + machining base; a := no profile.
        {24, 4, 9, 4294967295.0, 4 + kMachiningBase},
        // A -1 moves unshifted rather than naming machining record 499.
        {24, -1, 9, 4294967295.0, -1},
        {24, 4294967295.0, 9, 4294967295.0, 4294967295.0},
        // Other kinds do not depend on the version.
        {7, 3, 9, 3 + kProfilesBase, 9},
        {8, 3, 9, 3 + kMachiningBase, 9},
    };
    constexpr uint32_t n = std::size(cases);
    static_assert(n == kProfilesBase, "every case is a confirmed profile");
    for (const Case &c : cases) {
        Params p;
        p.a = c.a;
        p.sy = c.sy;
        ASSERT_GE(Create(static_cast<char>(c.kind), 0, nullptr, 0, 0, p), 0);
    }
    DB_Confirm_All_Tmp();
    const WrittenSection s = Write_Section(kTypeProfile);
    ASSERT_EQ(s.result, kFileOk);
    // Version 201 takes the older path: for kind 24 with a = 4, sy becomes 504, a becomes
    // 4294967295 and the 9 stored in sy is dropped.
    ASSERT_EQ(Read(s.path, 201, n), kFileOk);
    for (uint32_t k = 0; k < n; ++k) {
        const ProfileRecord &r = Stored(n + k);
        EXPECT_EQ(r.a, cases[k].a_read) << "case " << k;
        EXPECT_EQ(r.sy, cases[k].sy_read) << "case " << k;
    }
}

TEST_F(ProfileReadTest, AnUnknownMemberCodeIsRefused) {
    ASSERT_EQ(Read(Section_File_With(Record_With_Member(999, 0)), 202, 1), kFileUnknownSection);
    // A refused record must not be counted, even though its fixed fields were readable.
    EXPECT_EQ(TypeDescriptors[kTypeProfile].count, 0u);
    // A known code in the same place reads.
    ASSERT_EQ(Read(Section_File_With(Record_With_Member(101, 4)), 202, 1), kFileOk);
    ASSERT_EQ(TypeDescriptors[kTypeProfile].count, 1u);
    // The code 101 is turned back into the type's number in memory.
    EXPECT_EQ(Stored(0).elems[0].type, kTypePoint);
    EXPECT_EQ(Stored(0).attr_index, 9u);
}

TEST_F(ProfileReadTest, WithTheSlotThereTheListIsTheOneAllocation) {
    const std::string path = Section_File_With(Record_With_Member(101, 0));
    // Calls the reader slot directly, because the file has to be opened before allocations start
    // to fail; only what the reader itself allocates counts against the given number of successes.
    // The scope ends before the file is closed.
    auto read_failing = [&](long successes) {
        GeoFile *f = Open_Section_For_Reading(path);
        EXPECT_NE(f, nullptr);
        int16_t rc = -1;
        if (f != nullptr) {
            FaultHeapScope fail(successes);
            rc = TypeHandlerRows[kTypeProfile].read(f, 202, 1);
        }
        GeoFile_Close(f);
        return rc;
    };
    // With the block there, the member list is the one allocation.
    ASSERT_EQ(Create(0, 0, nullptr), 0);
    // The failed load leaves the count at 1, the profile created above.
    EXPECT_EQ(read_failing(0), kFileNoMemory);
    EXPECT_EQ(TypeDescriptors[kTypeProfile].count, 1u);
    // One permitted allocation is enough, so the row itself came from the block already there.
    EXPECT_EQ(read_failing(1), kFileOk);
    EXPECT_EQ(TypeDescriptors[kTypeProfile].count, 2u);
}

// Release ------------------------------------------------------------------

TEST_F(ProfilesTest, EmptyingTheTableReleasesTemporaryAndConfirmedLists) {
    const ElementRef members[] = {{kTypeModel, 0}, {kTypeModel, 0}};
    ASSERT_EQ(Create(0, 2, members), 0);
    ASSERT_EQ(Create(0, 2, members), 1);
    DB_Confirm_All_Tmp();
    ASSERT_EQ(Create(0, 2, members), 2);  // temporary
    ASSERT_NE(Stored(2).elems, nullptr);
    // The rows stay in the table's first block, so the release can be seen.
    ASSERT_EQ(Truncate_Type(kTypeProfile, 1), 1);
    EXPECT_NE(Stored(0).elems, nullptr);
    for (uint32_t i : {1u, 2u}) {
        // Rows 1 and 2 are now past the end of the table, so they are reached by asking for the
        // slot again instead of through Stored.
        const auto *row = static_cast<const ProfileRecord *>(Dbf_Alloc_Record(kTypeProfile, i));
        ASSERT_NE(row, nullptr);
        // The pointer and count must be cleared, not just the memory released; otherwise a row
        // used again would still refer to the old list.
        EXPECT_EQ(row->elems, nullptr) << i;
        EXPECT_EQ(row->nb, 0) << i;
    }
}

}  // namespace
