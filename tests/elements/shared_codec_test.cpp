// The behaviours every record kind shares, through the one creation
// handle, the one write loop and the one read loop, run over a table of
// the kinds. A kind added to the library gets these tests by adding its
// row: how to create one valid element of it, its type, and one valid
// record of its section as the newest file version lays it out.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "fault_heap.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// The file version the rows' records are laid out for.
constexpr uint16_t kNewestVersion = 202;

const double kOrigin[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0};
const double kY[3] = {0, 1, 0};
// The XY plane seen from below: an orientation that makes an arc 3D.
const double kFlipped[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
const double kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Splines are made over the first four poles, which Make_Poles creates.
constexpr int16_t kSplinePoles = 4;
void Make_Poles() {
    while (db_mark(kTypePole) < kSplinePoles) {
        const double xyz[3] = {static_cast<double>(db_mark(kTypePole)), 1, 2};
        if (db_Create_Pole_C_Tmp(xyz) == -1) return;
    }
}
int32_t Make_Spline() {
    ElementAttributes a{};
    a.model = -1;
    return db_Create_C_Spline_Tmp(0, kSplinePoles, 0, -1, &a);
}

// The six floats of a box that is not empty: (0, -1, 0.5)-(4, 2, 3).
ByteBuilder &Box(ByteBuilder &b) { return b.f(0).f(-1).f(0.5f).f(4).f(2).f(3); }

struct Kind {
    const char *name;
    ElementType type;
    bool attributes;  // its elements take an attribute block each
    // What creating one needs made first (null: nothing), and the creation
    // of one valid element that asks the heap for nothing but table blocks
    // (no member list, no string); null for a type no export creates.
    void (*prepare)();
    int32_t (*create)();
    // Written and read through its handler slots; otherwise the geometry
    // file writes its section itself.
    bool slots;
    // One valid record of its section (slots only), referring to no
    // element the rebasing of a read would move while nothing is confirmed,
    // and the heap allocations decoding it takes (its member list or text).
    Bytes record;
    long record_allocations;
};

void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

Bytes Point_Record() { return ByteBuilder().l(7).d(1.5).d(-2.25).d(1e10).get(); }
Bytes Segment_Record() { return ByteBuilder().l(7).d(0.1).d(0.2).d(0.3).d(-4).d(5).d(-6).get(); }
Bytes Circle_Record() { return ByteBuilder().l(7).d(10).d(20).d(5).d(2.5).d(0).d(0.6).d(0.8).get(); }
Bytes Arc_Record() {
    ByteBuilder b;
    b.l(7).d(1).d(2).d(3).d(-2.5);
    for (double m : kFlipped) b.d(m);
    return b.d(0.25).d(1.5).b('Q').get();
}
Bytes Text_Record() {
    // Position, the two directions, plane code 3, kind 0, height, string.
    ByteBuilder b;
    b.l(7).f(0.5f).f(-1).f(2);
    b.f(1).f(0).f(0).f(0).f(1).f(0);
    b.b(3).b(0).f(2.5f).s("abc");
    return b.get();
}
Bytes Dimension_Record() {
    // 85 bytes after the prefix without members, 6 for each.
    ByteBuilder b;
    b.i(85 + 2 * 6).l(7).b(3).b(1);
    for (int k = 1; k <= 13; ++k) b.f(0.5f * static_cast<float>(k));
    b.b(2);
    Box(b).i(2).i(103).l(0).i(101).l(5);
    return b.get();
}
Bytes Profile_Record() {
    // 156 bytes after the prefix without members: attribute index, kind,
    // closed and mat, fifteen doubles (the normal among them), the box and
    // the member count. Kind 0 holds no index in its values.
    ByteBuilder b;
    b.i(156 + 6).l(7).i(0).i(1).i(0);
    b.d(1.5).d(-2.25).d(3).d(10).d(20).d(30).d(0).d(0).d(1).d(0.5).d(0.75).d(3).d(4).d(5).d(6);
    Box(b).i(1).i(101).l(0);
    return b.get();
}
Bytes Family_Record() {
    // 32 bytes after the prefix without members, 4 for each; points (101).
    ByteBuilder b;
    b.i(32 + 2 * 4).l(7).i(101);
    Box(b).i(2).l(1).l(2);
    return b.get();
}
Bytes Group_Record() {
    // 30 bytes after the prefix without members, 6 for each.
    ByteBuilder b;
    b.i(30 + 6).l(7);
    Box(b).i(1).i(101).l(0);
    return b.get();
}
Bytes Spline_Record() {
    ByteBuilder b;
    b.l(7).b(2).i(kSplinePoles).l(0).l(-1);
    return Box(b).get();
}
Bytes Pole_Record() { return ByteBuilder().d(1).d(-2).d(3.5).get(); }

const std::vector<Kind> &Kinds() {
    static const std::vector<Kind> kinds = {
        {"Point", kTypePoint, true, nullptr, [] { return DB_Create_Point_Tmp(1, 2, 3); }, true,
         Point_Record(), 0},
        {"Segment", kTypeSegment, true, nullptr, [] { return DB_Create_Segment_Tmp(0, 0, 0, 1, 2, 2); }, true,
         Segment_Record(), 0},
        {"Circle", kTypeCircle, true, nullptr, [] { return DB_Create_Circle_3d_Tmp(1, 2, 3, 4, 0, 0, 1); },
         true, Circle_Record(), 0},
        {"Arc", kTypeArc, true, nullptr,
         [] { return DB_Create_Arc_3d_Tmp(1, 2, 3, -2, kFlipped, 0.5, 1.5, 'F'); }, true, Arc_Record(), 0},
        {"Text", kTypeText, true, nullptr, [] { return DB_Create_Text_Tmp(kOrigin, kX, kY, nullptr, 1); },
         true, Text_Record(), 1},
        {"Dimension", kTypeDimension, true, nullptr,
         [] {
             return DB_Create_Dimension_Tmp(0, 0, 0, nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2);
         },
         true, Dimension_Record(), 1},
        {"Profile", kTypeProfile, true, nullptr,
         [] { return DB_Create_Profile_Tmp(0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0); }, true,
         Profile_Record(), 1},
        {"Family", kTypeFamily, true, nullptr, [] { return DB_Create_Family_Tmp(kTypePoint, 0, nullptr); },
         true, Family_Record(), 1},
        {"Group", kTypeGroup, true, nullptr, [] { return DB_Create_Group_Tmp(0, nullptr); }, true,
         Group_Record(), 1},
        {"Spline", kTypeSpline, true, Make_Poles, Make_Spline, true, Spline_Record(), 0},
        {"Pole", kTypePole, false, nullptr,
         [] {
             const double xyz[3] = {1, 2, 3};
             return db_Create_Pole_C_Tmp(xyz);
         },
         true, Pole_Record(), 0},
        {"Model", kTypeModel, true, nullptr, [] { return DB_Create_Model_Tmp(kIdentity4, -1); }, false,
         Bytes{}, 0},
        {"Attributes", kTypeAttributes, false, nullptr, nullptr, false, Bytes{}, 0},
    };
    return kinds;
}

std::vector<Kind> Kinds_Where(bool (*keep)(const Kind &)) {
    std::vector<Kind> out;
    for (const Kind &k : Kinds()) {
        if (keep(k)) out.push_back(k);
    }
    return out;
}
bool Has_Slots(const Kind &k) { return k.slots; }
bool Is_Created(const Kind &k) { return k.create != nullptr; }
bool Is_Created_With_Attributes(const Kind &k) { return k.create != nullptr && k.attributes; }
bool Is_Created_With_Slots(const Kind &k) { return k.create != nullptr && k.slots; }

std::string Kind_Name(const testing::TestParamInfo<Kind> &p) { return p.param.name; }

// The record slots a table's slabs hold: the next index from here on needs
// the heap.
uint32_t Room(ElementType type) {
    const TableDescriptor *t = Dbf_Descriptor(type);
    return t->slab_end << t->block_shift;
}

// What a failed creation or read must leave as it was.
struct State {
    int32_t mark;         // db_mark: the type's count
    uint32_t high_water;  // of the type's table
    uint32_t attributes;  // attribute blocks counted
    uint32_t next_number;
    bool operator==(const State &o) const {
        return mark == o.mark && high_water == o.high_water && attributes == o.attributes &&
               next_number == o.next_number;
    }
};
void PrintTo(const State &s, std::ostream *os) {
    *os << "{mark " << s.mark << ", high water " << s.high_water << ", attributes " << s.attributes
        << ", next number " << s.next_number << "}";
}
State State_Of(ElementType type) {
    return {db_mark(type), Dbf_Descriptor(type)->high_water, TypeDescriptors[kTypeAttributes].count,
            TypeDescriptors[type].next_number};
}

class KindTest : public FreshDatabase, public testing::WithParamInterface<Kind> {
protected:
    const Kind &kind() const { return GetParam(); }
    ElementType type() const { return GetParam().type; }
    void Prepare() const {
        if (kind().prepare != nullptr) kind().prepare();
    }

    // Reads count records of the kind from a section file holding bytes.
    int16_t Read(const Bytes &bytes, uint32_t count) const {
        const std::string path = Section_File_With(bytes);
        const int16_t rc = Read_Section(type(), path, kNewestVersion, count);
        std::remove(path.c_str());
        return rc;
    }
    // The same with the heap failing after `successes` allocations.
    int16_t Read_Failing(const Bytes &bytes, uint32_t count, long successes) const {
        const std::string path = Section_File_With(bytes);
        GeoFile *f = Open_Section_For_Reading(path);
        int16_t rc = -1;
        if (f != nullptr) {
            FaultHeapScope fail(successes);
            rc = TypeHandlerRows[type()].read(f, kNewestVersion, count);
        }
        EXPECT_NE(f, nullptr);
        GeoFile_Close(f);
        std::remove(path.c_str());
        return rc;
    }
    // Confirms every element and checks that the type's last record, the
    // one at index last, writes back as the kind's record.
    void Expect_Last_Record_Written_Back(int32_t last) const {
        ASSERT_EQ(db_mark(type()), last + 1);
        DB_Confirm_All_Tmp();
        const WrittenSection w = Write_Section(type());
        std::remove(w.path.c_str());
        ASSERT_EQ(w.result, kFileOk);
        const Bytes &record = kind().record;
        ASSERT_GE(w.records.size(), record.size());
        EXPECT_EQ(Bytes(w.records.end() - static_cast<std::ptrdiff_t>(record.size()), w.records.end()),
                  record);
    }
};

// ---- Writing ---------------------------------------------------------------

class SharedWriteTest : public KindTest {};
class SharedSlotWriteTest : public KindTest {};

TEST_P(SharedWriteTest, ARecordThatTheCountsPromiseIsMissingIs16) {
    if (kind().create != nullptr) {
        Prepare();
        ASSERT_GE(kind().create(), 0);
    }
    DB_Confirm_All_Tmp();
    ASSERT_GE(TypeDescriptors[type()].confirmed, 1u);
    if (kind().slots) {
        const WrittenSection whole = Write_Section(type());
        ASSERT_EQ(whole.result, kFileOk);
        ASSERT_FALSE(whole.records.empty());
        TypeDescriptors[type()].confirmed += 1;  // one beyond the table
        const WrittenSection missing = Write_Section(type());
        TypeDescriptors[type()].confirmed -= 1;
        EXPECT_EQ(missing.result, kFileMissingRecord);
        // The records before stay; nothing of the missing one is written.
        EXPECT_EQ(missing.records, whole.records);
        std::remove(whole.path.c_str());
        std::remove(missing.path.c_str());
    } else {
        // Models and attribute blocks: through the whole file.
        const std::string path = Temp_Path("missing");
        ASSERT_NE(open_geo(path.c_str()), nullptr);
        EXPECT_EQ(Save_Geometry(0, "shared", "1", 0, 0), kFileOk);
        TypeDescriptors[type()].confirmed += 1;
        EXPECT_EQ(Save_Geometry(0, "shared", "1", 0, 0), kFileMissingRecord);
        TypeDescriptors[type()].confirmed -= 1;
        EXPECT_EQ(close_geo(), 0);
        std::remove(path.c_str());
    }
}

TEST_P(SharedSlotWriteTest, AStreamThatRefusesWritesIs61) {
    Prepare();
    ASSERT_GE(kind().create(), 0);
    DB_Confirm_All_Tmp();
    const std::string path = Section_File_With({});
    GeoFile *f = GeoFile_Open(path.c_str(), "rb");  // every write sets its error
    ASSERT_NE(f, nullptr);
    int16_t flag = -1;
    EXPECT_EQ(TypeHandlerRows[type()].write(f, &flag), kFileWriteFailed);
    GeoFile_Close(f);
    std::remove(path.c_str());
}

TEST_P(SharedSlotWriteTest, ARecordLongerThanTheBufferThatTheDeviceRefusesIs61) {
    if (!File_Exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this platform";
    Prepare();
    ASSERT_GE(kind().create(), 0);
    DB_Confirm_All_Tmp();
    constexpr size_t kBuffer = 16;
    const WrittenSection w = Write_Section(type());
    std::remove(w.path.c_str());
    ASSERT_EQ(w.result, kFileOk);
    ASSERT_GT(w.records.size(), kBuffer) << "the record must go around the buffer";
    GeoFile *f = GeoFile_Open("/dev/full", "wb", kBuffer);
    ASSERT_NE(f, nullptr);
    int16_t flag = -1;
    EXPECT_EQ(TypeHandlerRows[type()].write(f, &flag), kFileWriteFailed);
    GeoFile_Close(f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedWriteTest, testing::ValuesIn(Kinds()), Kind_Name);
INSTANTIATE_TEST_SUITE_P(Kinds, SharedSlotWriteTest, testing::ValuesIn(Kinds_Where(Has_Slots)), Kind_Name);

// ---- Creating ----------------------------------------------------------------

class SharedCreateTest : public KindTest {
protected:
    // The next creation reuses the indices the failed one left: the
    // element's and, for a type with attributes, its attribute block's.
    void Expect_Indices_Reused(const State &before) const {
        const int32_t index = kind().create();
        ASSERT_EQ(index, before.mark);
        if (!kind().attributes) return;
        EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, before.attributes + 1);
        EXPECT_EQ(static_cast<void *>(DB_Get_Element_Attribute(type(), index)),
                  Dbf_Get_Record(kTypeAttributes, before.attributes));
    }
};
class SharedAttributedCreateTest : public SharedCreateTest {};
class SharedSlotCreateTest : public SharedCreateTest {};

TEST_P(SharedCreateTest, WithoutABlockForItsTableACreatorReturnsMinusOneAndCountsNothing) {
    ASSERT_EQ(Type_Has_Attributes(type()), kind().attributes);
    Prepare();
    // Up to the end of the table's room (a fresh table has none).
    while (db_mark(type()) < static_cast<int32_t>(Room(type()))) ASSERT_GE(kind().create(), 0);
    // The attribute table keeps room, so that only the element's table
    // needs the heap.
    if (kind().attributes && TypeDescriptors[kTypeAttributes].count >= Room(kTypeAttributes)) {
        ASSERT_GE(
            type() == kTypePoint ? DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1) : DB_Create_Point_Tmp(0, 0, 0), 0);
    }
    ASSERT_EQ(db_mark(type()), static_cast<int32_t>(Room(type())));
    // The attribute slot is reserved before the element's fails: its table's
    // high water may move, its count must not.
    const State before = State_Of(type());
    {
        FaultHeapScope fail;
        EXPECT_EQ(kind().create(), -1);
        EXPECT_GT(Fault_Heap_Failures(), 0);
    }
    EXPECT_EQ(State_Of(type()), before);
    Expect_Indices_Reused(before);
}

TEST_P(SharedAttributedCreateTest, WithoutAnAttributeBlockACreatorReturnsMinusOneAndCountsNothing) {
    ASSERT_TRUE(Type_Has_Attributes(type()));
    Prepare();
    ASSERT_GE(kind().create(), 0);  // the element's table has its block
    // Points fill the attribute table's room.
    while (TypeDescriptors[kTypeAttributes].count < Room(kTypeAttributes)) {
        ASSERT_GE(DB_Create_Point_Tmp(0, 0, 0), 0);
    }
    ASSERT_LT(db_mark(type()), static_cast<int32_t>(Room(type())));
    const State before = State_Of(type());
    const uint32_t attribute_slots = Dbf_Descriptor(kTypeAttributes)->high_water;
    {
        FaultHeapScope fail;
        EXPECT_EQ(kind().create(), -1);
        EXPECT_GT(Fault_Heap_Failures(), 0);
    }
    EXPECT_EQ(State_Of(type()), before);
    EXPECT_EQ(Dbf_Descriptor(kTypeAttributes)->high_water, attribute_slots);
    Expect_Indices_Reused(before);
}

TEST_P(SharedSlotCreateTest, CreatingAndWritingTakeNoHeapOnceTheBlocksExist) {
    Prepare();
    ASSERT_GE(kind().create(), 0);
    const std::string path = Temp_Path("no_heap");
    GeoFile *f = GeoFile_Open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        FaultHeapScope fail;
        for (int k = 0; k < 10; ++k) EXPECT_GE(kind().create(), 0) << k;
        DB_Confirm_All_Tmp();
        int16_t flag = -1;
        EXPECT_EQ(TypeHandlerRows[type()].write(f, &flag), kFileOk);
        EXPECT_EQ(Fault_Heap_Failures(), 0);  // nothing asked the heap
    }
    EXPECT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(db_mark(type()), 11);
    // The same bytes as a write with the heap there.
    const WrittenSection w = Write_Section(type());
    ASSERT_EQ(w.result, kFileOk);
    EXPECT_FALSE(w.records.empty());
    EXPECT_EQ(Read_File(path), w.records);
    std::remove(path.c_str());
    std::remove(w.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedCreateTest, testing::ValuesIn(Kinds_Where(Is_Created)), Kind_Name);
INSTANTIATE_TEST_SUITE_P(Kinds, SharedAttributedCreateTest,
                         testing::ValuesIn(Kinds_Where(Is_Created_With_Attributes)), Kind_Name);
INSTANTIATE_TEST_SUITE_P(Kinds, SharedSlotCreateTest, testing::ValuesIn(Kinds_Where(Is_Created_With_Slots)),
                         Kind_Name);

// ---- Reading -----------------------------------------------------------------

class SharedReadTest : public KindTest {};

TEST_P(SharedReadTest, TheRecordReadsBackAsItIsWritten) {
    ASSERT_EQ(Read(kind().record, 1), kFileOk);
    Expect_Last_Record_Written_Back(0);
}

TEST_P(SharedReadTest, AShortRecordIs62AndARecordReadWholeBeforeItGoesToo) {
    // An element already there, which the cut back must keep.
    Prepare();
    ASSERT_EQ(kind().create(), 0);
    const State before = State_Of(type());
    const Bytes &record = kind().record;
    for (size_t cut = 0; cut < record.size(); ++cut) {
        const Bytes part(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Read(part, 1), kFileShortRead) << "cut at " << cut;
        EXPECT_EQ(State_Of(type()), before) << "cut at " << cut;
        Bytes whole_then_part = record;
        whole_then_part.insert(whole_then_part.end(), part.begin(), part.end());
        EXPECT_EQ(Read(whole_then_part, 2), kFileShortRead) << "second record cut at " << cut;
        EXPECT_EQ(State_Of(type()), before) << "second record cut at " << cut;
    }
    // A read that succeeds appends at the index the failed ones left.
    ASSERT_EQ(Read(record, 1), kFileOk);
    EXPECT_EQ(Dbf_Descriptor(type())->high_water, before.high_water + 1);
    Expect_Last_Record_Written_Back(before.mark);
}

TEST_P(SharedReadTest, WithoutASlotAReaderReturns4AndKeepsNothing) {
    ASSERT_EQ(Room(type()), 0u) << "a fresh table has no block";
    const State before = State_Of(type());
    EXPECT_EQ(Read_Failing(kind().record, 1, 0), kFileNoMemory);
    EXPECT_EQ(State_Of(type()), before);
    ASSERT_EQ(Read(kind().record, 1), kFileOk);
    Expect_Last_Record_Written_Back(before.mark);
}

TEST_P(SharedReadTest, ARecordReadWholeGoesWithTheNextThatFindsNoSlot) {
    // Two records short of the end of the table's room.
    Prepare();
    ASSERT_GE(kind().create(), 0);
    while (db_mark(type()) < static_cast<int32_t>(Room(type())) - 2) ASSERT_GE(kind().create(), 0);
    // A record decodes with the allocations the row gives and no more ...
    ASSERT_EQ(Read_Failing(kind().record, 1, kind().record_allocations), kFileOk);
    const State before = State_Of(type());
    ASSERT_EQ(before.high_water, Room(type()) - 1);
    // ... so of these two the first reads whole into the last slot of the
    // room, and the second finds none.
    Bytes two = kind().record;
    two.insert(two.end(), kind().record.begin(), kind().record.end());
    EXPECT_EQ(Read_Failing(two, 2, kind().record_allocations), kFileNoMemory);
    EXPECT_EQ(State_Of(type()), before);
    // Without the second, the first reads into the same slot.
    ASSERT_EQ(Read(kind().record, 1), kFileOk);
    Expect_Last_Record_Written_Back(before.mark);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedReadTest, testing::ValuesIn(Kinds_Where(Has_Slots)), Kind_Name);

}  // namespace
