// Tests of the default attribute block, layers, naming and confirmation.
#include "db/attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database.h"
#include "db/creation.h"
#include "db/registry.h"
#include "elements/element_types.h"

namespace {

// Checks the default attribute block, its layer bits, the names built from a type's next number,
// and the confirmation of temporary records. Models are created with New_Model, DB_Build_Attrib
// copies DefaultAttributes into a model's own block and names it, and the block is then read back
// through DB_Get_Element_Attribute. DefaultAttributes, TypeDescriptors and TypeHandlerRows are
// globals, so a test that relies on default values calls DB_Init_Default_Attrib first. The
// identity model already holds index 0 and number 1, which is why the first model created here
// gets index 1 and number 2.
class AttributesTest : public FreshDatabase {
protected:
    // A model stands in for "an element": it is the one element type this
    // layer can create on its own.
    int32_t New_Model() {
        Mat4 m;
        Mat4_Set_Ident(m);
        // Parent -1 places the model directly in the world. The result is the new index, or -1
        // when the creation fails.
        return DB_Create_Model_Tmp(m, -1);
    }
};

TEST_F(AttributesTest, DefaultBlockAfterInit) {
    // Garbage in every byte first, so that a byte the initialisation leaves alone shows up in the
    // comparison below.
    std::memset(&DefaultAttributes, 0x77, sizeof DefaultAttributes);
    DB_Init_Default_Attrib();
    ElementAttributes expected;
    std::memset(&expected, 0, sizeof expected);
    // Status starts at bit 3 and user_code_4 at bit 10, so the flags come to 8 + 2048 = 0x808.
    expected.attr_flags = (1u << 3) | (2u << 10);  // status 1, user_code_4 2
    expected.model = -1;
    EXPECT_EQ(std::memcmp(&DefaultAttributes, &expected, sizeof expected), 0);
}

TEST_F(AttributesTest, LayersAreBitsMostSignificantFirst) {
    DB_Init_Default_Attrib();
    // The setter returns the address of the layer array. Layer 3 lies in byte 0 as 0x80 >> 3 =
    // 0x10.
    EXPECT_EQ(DB_Set_Layer(3), DefaultAttributes.layers);
    DB_Set_Layer(260);  // 260 mod 256 = layer 4
    // Layers accumulate: 0x10 from layer 3 and 0x08 from layer 4 give 0x18.
    EXPECT_EQ(DefaultAttributes.layers[0], 0x18);
    DB_Set_Layer(0);
    // Layer 0 is the top bit, 0x80, added to the 0x18 already there.
    EXPECT_EQ(DefaultAttributes.layers[0], 0x98);
    DB_Set_Layer(255);
    DB_Set_Layer(9);
    // Layer 255 is byte 255 / 8 = 31, bit 255 % 8 = 7, so 0x80 >> 7 = 0x01. Layer 9 is byte 1, bit
    // 1, so 0x40.
    EXPECT_EQ(DefaultAttributes.layers[31], 0x01);
    EXPECT_EQ(DefaultAttributes.layers[1], 0x40);
    for (int k = 2; k < 31; ++k) EXPECT_EQ(DefaultAttributes.layers[k], 0) << k;
}

TEST_F(AttributesTest, PenAndColourKeepTheirLowBytes) {
    // The first argument is the colour and the second the pen. Each is stored in one byte: 300 -
    // 256 = 44.
    DB_Set_Pen(300, 2);
    EXPECT_EQ(DefaultAttributes.colour, 44);
    EXPECT_EQ(DefaultAttributes.pen, 2);
    // The low byte of -1 is 255, and 513 = 2 * 256 + 1 leaves 1.
    DB_Set_Pen(-1, 513);
    EXPECT_EQ(DefaultAttributes.colour, 255);
    EXPECT_EQ(DefaultAttributes.pen, 1);
    // The index is stored and returned as given, although this database has no model 7.
    EXPECT_EQ(DB_Set_Model(7), 7);
    EXPECT_EQ(DefaultAttributes.model, 7);
}

TEST_F(AttributesTest, BuildAttribStampsTheDefaultsAndNamesByNextNumber) {
    DB_Init_Default_Attrib();
    DB_Set_Pen(5, 3);
    DB_Set_Layer(12);
    const int32_t m = New_Model();
    ASSERT_EQ(m, 1);
    DB_Build_Attrib(kTypeModel, m);
    ElementAttributes *a = DB_Get_Element_Attribute(kTypeModel, m);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "REF2");  // the second model of this database
    // The expected block is the default with the name alone replaced. The field is cleared before
    // the copy because the bytewise comparison also covers what follows the terminator.
    ElementAttributes expected = DefaultAttributes;
    std::memset(expected.name, 0, sizeof expected.name);
    std::strcpy(expected.name, "REF2");
    EXPECT_EQ(std::memcmp(a, &expected, sizeof expected), 0);
    // The element's block is its own: the default changes nothing in it.
    DB_Set_Pen(9, 9);
    // The pointer taken before the change still reads the colour stamped by DB_Build_Attrib.
    EXPECT_EQ(a->colour, 5);
}

TEST_F(AttributesTest, NamesFollowTheLatestCreationNotTheIndex) {
    DB_Init_Default_Attrib();
    const int32_t first = New_Model();
    New_Model();
    // Two creations have raised next_number from 2 to 4, so naming the older model now uses 4 - 1
    // = 3.
    DB_Build_Attrib(kTypeModel, first);
    EXPECT_STREQ(DB_Get_Element_Attribute(kTypeModel, first)->name, "REF3");
}

TEST_F(AttributesTest, ANameTooLongForItsFieldIsCutAtElevenCharacters) {
    DB_Init_Default_Attrib();
    const int32_t m = New_Model();
    // The field has twelve bytes, the last one for the terminator, so "REF" leaves room for eight
    // digits. Number 4000000000 has ten and loses its last two.
    struct Case {
        uint32_t next_number;
        const char *name;
    } cases[] = {{1, "REF0"}, {11, "REF10"}, {100000001, "REF10000000"}, {4000000001u, "REF40000000"}};
    for (const Case &c : cases) {
        // Setting the counter directly reaches large numbers without creating that many models.
        TypeDescriptors[kTypeModel].next_number = c.next_number;
        DB_Build_Attrib(kTypeModel, m);
        EXPECT_STREQ(DB_Get_Element_Attribute(kTypeModel, m)->name, c.name) << c.next_number;
    }
}

TEST_F(AttributesTest, NamesFollowTheNumberThroughCarriesJumpsAndCuts) {
    DB_Init_Default_Attrib();
    const int32_t m = New_Model();
    // Each name's number is next_number - 1; consecutive numbers, numbers
    // gaining a digit, jumps back and names cut at eleven characters.
    struct Case {
        uint32_t next_number;
        const char *name;
    } cases[] = {{9, "REF8"},
                 {10, "REF9"},
                 {11, "REF10"},
                 {12, "REF11"},
                 {20, "REF19"},
                 {21, "REF20"},
                 {100, "REF99"},
                 {101, "REF100"},
                 {5, "REF4"},
                 {6, "REF5"},
                 {100000000, "REF99999999"},
                 {100000001, "REF10000000"},
                 {100000002, "REF10000000"},
                 {100000012, "REF10000001"},
                 {1, "REF0"},
                 {2, "REF1"}};
    // The same block is renamed throughout, so a short name after a long one, such as REF4 after
    // REF100, must also clear the old tail.
    for (const Case &c : cases) {
        TypeDescriptors[kTypeModel].next_number = c.next_number;
        DB_Build_Attrib(kTypeModel, m);
        // The whole field: the name, then zero bytes.
        char expected[12] = {};
        std::strcpy(expected, c.name);
        EXPECT_EQ(std::memcmp(DB_Get_Element_Attribute(kTypeModel, m)->name, expected, 12), 0)
            << c.next_number << " " << DB_Get_Element_Attribute(kTypeModel, m)->name;
    }
}

TEST_F(AttributesTest, EachElementNamedRightAfterItsCreationGetsItsNumber) {
    DB_Init_Default_Attrib();
    // Indices run from 1 to 120 and names from REF2 to REF121, which passes both digit carries and
    // the end of a 64-record block.
    for (int k = 0; k < 120; ++k) {
        const int32_t m = New_Model();
        ASSERT_GE(m, 0);
        DB_Build_Attrib(kTypeModel, m);
        // The identity model took number 1.
        EXPECT_STREQ(DB_Get_Element_Attribute(kTypeModel, m)->name, ("REF" + std::to_string(m + 1)).c_str());
        // Renaming an older element gives it the latest number, and the
        // next creation counts on from there.
        if (k % 50 == 7) {
            DB_Build_Attrib(kTypeModel, 1);
            EXPECT_STREQ(DB_Get_Element_Attribute(kTypeModel, 1)->name,
                         ("REF" + std::to_string(m + 1)).c_str());
        }
    }
}

TEST_F(AttributesTest, NoBlockForTypesWithoutAttributesOrMissingElements) {
    DB_Init_Default_Attrib();
    EXPECT_EQ(DB_Get_Element_Attribute(kTypePole, 0), nullptr);
    // Attribute blocks are records of a type too, but have no attribute block of their own.
    EXPECT_EQ(DB_Get_Element_Attribute(kTypeAttributes, 0), nullptr);
    EXPECT_EQ(DB_Get_Element_Attribute(kTypeModel, 1), nullptr);  // beyond the table
    EXPECT_EQ(DB_Get_Element_Attribute(kTypeModel, -1), nullptr);
    EXPECT_EQ(DB_Get_Element_Attribute(7, 0), nullptr);    // never registered
    EXPECT_EQ(DB_Get_Element_Attribute(300, 0), nullptr);  // not a type
    EXPECT_EQ(DB_Get_Element_Attribute(-2, 0), nullptr);
    // Building does nothing for them, and must not touch anything else.
    const ElementAttributes before = *DB_Get_Element_Attribute(kTypeModel, 0);
    DB_Build_Attrib(kTypePole, 0);
    DB_Build_Attrib(kTypeModel, 5);
    DB_Build_Attrib(300, 0);
    EXPECT_EQ(std::memcmp(DB_Get_Element_Attribute(kTypeModel, 0), &before, sizeof before), 0);
}

TEST_F(AttributesTest, TheIdentityModelsBlockIsZeroButItsParent) {
    const ElementAttributes *a = DB_Get_Element_Attribute(kTypeModel, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->model, -1);
    EXPECT_EQ(a->name[0], '\0');
    // The default block would carry 0x808, so the identity model's block was not stamped from it.
    EXPECT_EQ(a->attr_flags, 0u);
}

TEST_F(AttributesTest, AnAttributeBlockKeepsItsAddressWhileTablesGrow) {
    ElementAttributes *a = DB_Get_Element_Attribute(kTypeModel, 0);
    // With 64 records to a block, 501 models need eight blocks. Growth must add blocks without
    // moving old ones, because callers hold pointers into them.
    for (int k = 0; k < 500; ++k) ASSERT_GE(New_Model(), 0);
    EXPECT_EQ(DB_Get_Element_Attribute(kTypeModel, 0), a);
}

TEST_F(AttributesTest, ConfirmationMovesEveryTypesTemporariesAndDbMarkCounts) {
    EXPECT_EQ(db_mark(kTypeModel), 1);
    New_Model();
    New_Model();
    // The mark counts temporary records as well, while confirmed still stands at the identity
    // model.
    EXPECT_EQ(db_mark(kTypeModel), 3);
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].confirmed, 1u);
    // An arbitrary value other than -1, to prove that confirmation resets the field.
    TypeDescriptors[kTypeModel].saved_count = 5;
    DB_Confirm_All_Tmp();
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 3u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].confirmed, 3u);
    EXPECT_EQ(TypeDescriptors[kTypeModel].saved_count, -1);
    // With no temporaries left, a second confirmation changes nothing.
    DB_Confirm_All_Tmp();
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 3u);
    EXPECT_EQ(db_mark(kTypeModel), 3);
    EXPECT_EQ(db_mark(0), 0);
    // A number outside the types yields 0 instead of an error.
    EXPECT_EQ(db_mark(999), 0);
}

// A confirm handler that refuses its second record.
int g_confirm_calls = 0;
// The call is counted before the answer is chosen, so the refused record is included in the count.
int Refuse_Second(ElementType, int32_t index) {
    ++g_confirm_calls;
    return index == 2 ? -1 : 0;
}

TEST_F(AttributesTest, AConfirmHandlerRefusalStopsOnlyItsCallsForThatType) {
    New_Model();
    New_Model();
    New_Model();
    g_confirm_calls = 0;
    TypeHandlerRows[kTypeModel].confirm = Refuse_Second;
    DB_Confirm_All_Tmp();
    // The handler table is global, so the slot is emptied before the checks and later
    // confirmations do not reach this handler.
    TypeHandlerRows[kTypeModel].confirm = nullptr;
    EXPECT_EQ(g_confirm_calls, 2);  // records 1 and 2; 3 is not offered
    // The refusal ends the handler calls but holds no record back: the identity model and the
    // three new ones are confirmed.
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 4u);
}

TEST_F(AttributesTest, ACreationThatFailsCountsNothing) {
    const uint32_t attrs = TypeDescriptors[kTypeAttributes].count;
    const uint32_t models = TypeDescriptors[kTypeModel].count;
    // Fill the first block of both tables so the next record needs new ones.
    while (TypeDescriptors[kTypeModel].count < 64) ASSERT_GE(New_Model(), 0);
    {
        // The failure lasts for this block only. It must end before the last creation below, which
        // has to succeed.
        FaultHeapScope fail;
        EXPECT_EQ(New_Model(), -1);
    }
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 64u);
    // Each model took one attribute block, so the expected count is 1 + 64 - 1 = 64, with none
    // left over from the failure.
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, attrs + 64 - models);
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 65u);
    // The retry gets the index and the number the failed creation would have had.
    EXPECT_EQ(New_Model(), 64);
}

}  // namespace
