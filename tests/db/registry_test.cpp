// Tests of the type registry and the database lifecycle.
#include "db/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "database.h"
#include "db/models.h"
#include "elements/element_types.h"
#include "fileio/framing.h"
#include "storage/dbf.h"

namespace {

// Checks which types an opening registers for given flags, what a registered type provides, and
// what closing, reopening and truncating do to the tables and counters. The registered types are
// collected by asking for every type number in turn and are compared with a base set plus the
// extras a flag brings. The registry outlives close_zarn_db and ignores the flags of a later
// opening, so the flag tests call Database_Shutdown before and after each case. The other tests
// start from an open database holding the identity model.
std::vector<int> Registered_Types() {
    std::vector<int> out;
    for (int t = 0; t < kTypeCount; ++t) {
        if (Type_Is_Registered(t)) out.push_back(t);
    }
    return out;
}

// Registered whatever the flags are, as the cases with flags 0 and 1 and no extras show.
const std::set<int> kBaseTypes = {0, 1, 2, 3, 4, 5, 8, 10, 11, 13, 14, 15, 20, 21, 30, 31, 36, 63, 64};
const std::set<int> kMachiningTypes = {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 59};

struct FlagsCase {
    int32_t flags;
    std::set<int> extra;
    // One more than the highest registered type: 65 after type 64, 81 after type 80.
    int16_t type_limit;
};

class RegistryFlagsTest : public testing::TestWithParam<FlagsCase> {
protected:
    // A registry left by an earlier test would make new_zarn_db ignore the flags of this case.
    void SetUp() override { Database_Shutdown(); }
    void TearDown() override { Database_Shutdown(); }
};

TEST_P(RegistryFlagsTest, RegistersTheTypesTheFlagsChoose) {
    const FlagsCase &c = GetParam();
    ASSERT_EQ(new_zarn_db(c.flags), 0);
    std::set<int> expected = kBaseTypes;
    expected.insert(c.extra.begin(), c.extra.end());
    const std::vector<int> got = Registered_Types();
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), expected);
    EXPECT_EQ(TypeLimit, c.type_limit);
    // Every registered type has its table open; nothing else has one.
    for (int t = 0; t < kTypeCount; ++t) {
        const TableDescriptor *d = Dbf_Descriptor(static_cast<int16_t>(t));
        // A descriptor can exist without a table, so a nonzero record size is what tells that the
        // table is open.
        const bool open = d != nullptr && d->record_size != 0;
        EXPECT_EQ(open, expected.count(t) == 1) << "type " << t;
    }
}

// The set is taken by value, so kMachiningTypes itself stays as it is.
std::set<int> With80(std::set<int> s) {
    s.insert(80);
    return s;
}

INSTANTIATE_TEST_SUITE_P(Flags, RegistryFlagsTest,
                         testing::Values(FlagsCase{0, {}, 65}, FlagsCase{1, {}, 65},
                                         FlagsCase{2, {6, 32}, 65}, FlagsCase{4, kMachiningTypes, 65},
                                         FlagsCase{8, With80(kMachiningTypes), 81},
                                         FlagsCase{2 | 8, With80([] {
                                                       // Flags 2 | 8 must give the union: 6 and 32 from
                                                       // flag 2, the machining types and 80 from flag 8.
                                                       std::set<int> s = kMachiningTypes;
                                                       s.insert({6, 32});
                                                       return s;
                                                   }()),
                                                   81}));

class RegistryTest : public FreshDatabase {};

// What a registered kind's description does: its tag names its elements,
// its section code heads its section in the directory, its table takes its
// records; a number no kind has stays unregistered and empty.
TEST_F(RegistryTest, AKindsDescriptionNamesAndFilesItsElements) {
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1), 0);
    // Each type counts from index 0 and number 1, so the second segment has index 1 and the name
    // SEG2.
    ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, 2, 2, 2), 1);
    DB_Build_Attrib(kTypeSegment, 1);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeSegment, 1)->name, "SEG2");
    // The point is numbered from 1 although two segments came before it.
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    DB_Build_Attrib(kTypePoint, 0);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypePoint, 0)->name, "PT1");
    // Section codes are separate from type numbers, so a directory entry has to be mapped back
    // through this lookup.
    EXPECT_EQ(Type_From_Code(103), kTypeSegment);
    EXPECT_EQ(Type_From_Code(10), kTypeAttributes);
    EXPECT_EQ(TypeDescriptors[kTypeSegment].count, 2u);
    // Type 7: no kind.
    EXPECT_EQ(TypeDescriptors[7].section_code, 0);
    EXPECT_EQ(TypeDescriptors[7].type_flags, 0u);
    EXPECT_EQ(Dbf_Descriptor(7)->record_size, 0) << "no table open";
    EXPECT_EQ(DB_Get_Element_Attribute(7, 0), nullptr);
}

TEST_F(RegistryTest, ANewDatabaseHoldsTheConfirmedIdentityModel) {
    const TypeDescriptor &models = TypeDescriptors[kTypeModel];
    EXPECT_EQ(models.count, 1u);
    // The identity model is confirmed from the start, unlike models made with DB_Create_Model_Tmp.
    EXPECT_EQ(models.confirmed, 1u);
    EXPECT_EQ(models.next_number, 2u);
    EXPECT_EQ(models.saved_count, -1);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].confirmed, 1u);
    EXPECT_NE(PoleBuffer, nullptr);
}

TEST_F(RegistryTest, HandlerSlotsAreInstalledForTheChosenKindsOnly) {
    // Models and attribute blocks have their slots like every kind.
    EXPECT_NE(TypeHandlerRows[kTypeModel].write, nullptr);
    EXPECT_NE(TypeHandlerRows[kTypeAttributes].read, nullptr);
    // Line, polyline and set have handlers although nothing creates them;
    // type 12 receives slots without being registered.
    for (int t : {1, 10, 12, 14, 36, 63, 64}) {
        EXPECT_NE(TypeHandlerRows[t].write, nullptr) << t;
        EXPECT_NE(TypeHandlerRows[t].read, nullptr) << t;
    }
    // A filled handler slot is therefore no proof that a type is registered.
    EXPECT_FALSE(Type_Is_Registered(12));
    // Machining codecs need flags 4 or 8.
    EXPECT_EQ(TypeHandlerRows[51].write, nullptr);
    // The confirm slot is optional. Models are confirmed without one.
    EXPECT_EQ(TypeHandlerRows[kTypeModel].confirm, nullptr);
}

TEST_F(RegistryTest, CloseEmptiesTablesAndKeepsTheRegistry) {
    Mat4 m;
    Mat4_Set_Ident(m);
    // A temporary model as well as the identity model, so the close has both kinds of record to
    // drop.
    ASSERT_EQ(DB_Create_Model_Tmp(m, 0), 1);
    close_zarn_db();
    EXPECT_EQ(PoleBuffer, nullptr);
    for (int t : kBaseTypes) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(Type_Is_Registered(t));
        EXPECT_EQ(TypeDescriptors[t].count, 0u);
        EXPECT_EQ(TypeDescriptors[t].confirmed, 0u);
        // Back to 1, not to the 2 of a new database, because the identity model is gone too.
        EXPECT_EQ(TypeDescriptors[t].next_number, 1u);
        EXPECT_EQ(Dbf_Descriptor(static_cast<int16_t>(t))->block_count, 0u);
    }
    EXPECT_EQ(TypeLimit, 65);
    EXPECT_NE(TypeHandlerRows[kTypeLine].write, nullptr);
}

TEST_F(RegistryTest, AReopenedDatabaseKeepsTheFirstRegistryAndHasNoModel) {
    close_zarn_db();
    ASSERT_EQ(new_zarn_db(2), 0);  // the surface flag of a later call is ignored
    EXPECT_FALSE(Type_Is_Registered(6));
    EXPECT_FALSE(Type_Is_Registered(32));
    // The identity model comes with the first opening only, so after a reopen index 0 is simply
    // the first model created.
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 0u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 0u);
    EXPECT_NE(PoleBuffer, nullptr);
    // The first element of any type after a reopen gets index 0, name 1.
    Mat4 m;
    Mat4_Set_Ident(m);
    EXPECT_EQ(DB_Create_Model_Tmp(m, -1), 0);
    DB_Init_Default_Attrib();
    DB_Build_Attrib(kTypeModel, 0);
    // One creation raised next_number from 1 to 2, and 2 - 1 gives the name.
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeModel, 0)->name, "REF1");
}

TEST_F(RegistryTest, NewDatabaseTwiceWithoutCloseKeepsOneScratchBuffer) {
    double *first = PoleBuffer;
    // Opening an open database must neither replace the buffer, to which callers may hold a
    // pointer, nor add a second identity model.
    ASSERT_EQ(new_zarn_db(0), 0);
    EXPECT_EQ(PoleBuffer, first);
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 1u);
}

TEST_F(RegistryTest, TruncateTypeKeepsTheFirstRecordsAndLowersTheNextNumber) {
    Mat4 m;
    Mat4_Set_Ident(m);
    for (int k = 0; k < 4; ++k) ASSERT_GE(DB_Create_Model_Tmp(m, -1), 0);
    // The identity model and four more make five records, so the next number is 6.
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 6u);
    // The result is the number of records kept. The next number follows it: 2 + 1 = 3.
    EXPECT_EQ(Truncate_Type(kTypeModel, 2), 2);
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 2u);
    // One of the two kept models was still temporary. Truncation counts it as confirmed.
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 2u);
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 3u);
    EXPECT_EQ(Truncate_Type(7, 0), -1);  // a type without a table
}

}  // namespace
