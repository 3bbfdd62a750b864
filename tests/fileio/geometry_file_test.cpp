// Tests of the geometry file as a whole: every byte of a fresh database's
// file, the attribute records, temporaries, and the failure codes.
#include "fileio/geometry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "records.h"
#include "test_files.h"

namespace {

// The section codes of the base registry (flags 0), by element type: the
// types of the table of records (tools/geofmt/records.def) that every
// database registers.
std::map<int, int> Base_Codes() {
    std::map<int, int> codes;
    for (const geofmt::records::TypeRow &t : geofmt::records::kTypes) {
        if (std::string(t.group) == "always") codes[t.type] = t.code;
    }
    return codes;
}

const std::map<int, int> kBaseCodes = Base_Codes();

// Little-endian images of the doubles the fixed sections hold.
const Bytes kDouble1 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
const Bytes kDouble0 = {0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kMinus250 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x6F, 0xC0};
const Bytes kPlus250 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x6F, 0x40};
const Bytes kTol0002 = {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x60, 0x3F};

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The byte tables below are laid out one field or section header per line.
// clang-format off

// Header section for program "prog", version "1.0", date 0x01020304, with
// the time stamp as zeros.
Bytes Header_Section() {
    return Bytes{0x01, 0x00, 41, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // length 10+31
                 8, 'G', 'E', 'O', 'M', 'E', 'T', 'R', 'Y', 4, '2', '.', '0', '2',
                 0, 0, 0, 0,  // time stamp (masked)
                 4, 'p', 'r', 'o', 'g', 3, '1', '.', '0', 0x04, 0x03, 0x02, 0x01};
}

Bytes Section_40() { return Bytes{40, 0, 12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}; }

Bytes Setup_Sections() {
    Bytes s123 = {123, 0, 17, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                  0x00, 0x00, 0x00, 0x80, 0x3F, 0x06, 0x00};  // b 0, f 1.0, i 6
    Bytes s100 = {100, 0, 12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0};
    Bytes s122 = {122, 0, 58, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int k = 0; k < 3; ++k) s122 = s122 + kMinus250 + kPlus250;
    Bytes s90 = {90, 0, 180, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int code : {4, 2, 0, 8, 4}) {
        s90 = s90 + Bytes{static_cast<uint8_t>(code), 0} + kDouble0 + kDouble0 + kDouble0 + kTol0002;
    }
    return s123 + s100 + s122 + s90;
}

Bytes Directory(const std::map<int, uint32_t> &offsets) {
    ByteBuilder d;
    d.i(2).l(10 + 256 * 6).l(256).i(0).l(1);
    for (int t = 0; t < 256; ++t) {
        const auto code = kBaseCodes.find(t);
        const auto at = offsets.find(t);
        d.i(code == kBaseCodes.end() ? 0 : code->second);
        d.l(at == offsets.end() ? -1 : static_cast<int64_t>(at->second));
    }
    return d.get();
}

Bytes Identity_Model_Section(uint8_t number) {
    Bytes s = {107, 0, 142, 0, 0, 0, 1, 0, 0, 0, 0, 0, number, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k) s = s + (k % 5 == 0 ? kDouble1 : kDouble0);
    return s;
}

// The identity model's own block: no name, everything 0 but model -1.
Bytes Identity_Attribute_Section() {
    Bytes s = {10, 0, 68, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0,  // count 1, flag 1
               56, 0,                                           // length prefix
               0,                                               // s: empty name
               0, 0, 0, 0,                                      // status, phys_dep, group_links
               0, 0, 0, 0,                                      // user bits, user_word
               0, 0, 0, 0,                                      // colour, pen
               0, 0, 0};                                        // user codes 3, 2, 4
    s.insert(s.end(), 32, 0);                                    // layers
    return s + Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};        // user_long, model
}
// clang-format on

class GeometryFileTest : public FreshDatabase {
protected:
    void TearDown() override {
        close_geo();
        FreshDatabase::TearDown();
    }
    Bytes Save(int32_t setup) {
        path_ = Temp_Path("geo");
        EXPECT_NE(open_geo(path_.c_str()), nullptr);
        EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0x01020304, setup), 0);
        EXPECT_EQ(close_geo(), 0);
        Bytes file = Read_File(path_);
        Mask_Time_Stamp(file);
        std::remove(path_.c_str());
        return file;
    }
    std::string path_;
};

TEST_F(GeometryFileTest, AFreshDatabaseWithSetupIsExactlyTheFixedSectionsModelAndAttributes) {
    const uint32_t directory_at = 47 + 18 + 23 + 18 + 64 + 186;  // 356
    const uint32_t models_at = directory_at + 16 + 256 * 6;      // 1908
    const uint32_t attributes_at = models_at + 16 + 132;         // 2056
    const Bytes expected = Header_Section() + Section_40() + Setup_Sections() +
                           Directory({{8, models_at}, {30, attributes_at}}) + Identity_Model_Section(2) +
                           Identity_Attribute_Section();
    ASSERT_EQ(expected.size(), attributes_at + 16 + 58);
    const Bytes file = Save(1);
    ASSERT_EQ(file.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(file[k], expected[k]) << "first difference at byte " << k;
    }
}

TEST_F(GeometryFileTest, WithoutSetupTheDirectoryFollowsSectionFortyDirectly) {
    const uint32_t models_at = 47 + 18 + 16 + 256 * 6;
    const Bytes expected = Header_Section() + Section_40() +
                           Directory({{8, models_at}, {30, models_at + 148}}) + Identity_Model_Section(2) +
                           Identity_Attribute_Section();
    EXPECT_EQ(Save(0), expected);
}

TEST_F(GeometryFileTest, TemporaryElementsAreLeftOut) {
    Mat4 m;
    Mat4_Set_Ident(m);
    ASSERT_EQ(DB_Create_Model_Tmp(m, -1), 1);  // never confirmed
    const Bytes file = Save(0);
    const uint32_t models_at = 47 + 18 + 16 + 256 * 6;
    // Still one model record and one attribute record; the number is the
    // next name number, which the temporary model did advance.
    EXPECT_EQ(file.size(), models_at + 148 + 74);
    EXPECT_EQ(Le32(file, models_at + 6), 1u);
    EXPECT_EQ(Le32(file, models_at + 12), 3u);
    EXPECT_EQ(Le32(file, models_at + 148 + 6), 1u);
}

TEST_F(GeometryFileTest, AnAttributeRecordIsItsNameThenFiftySixBytes) {
    DB_Init_Default_Attrib();
    DB_Set_Pen(300, 2);
    DB_Set_Layer(3);
    DB_Set_Layer(255);
    Mat4 m;
    Mat4_Set_Ident(m);
    const int32_t model = DB_Create_Model_Tmp(m, 0);
    DB_Build_Attrib(kTypeModel, model);
    ElementAttributes *a = DB_Get_Element_Attribute(kTypeModel, model);
    ASSERT_STREQ(a->name, "REF2");
    // The host edits its block directly.
    a->group_links = -2;
    a->user_word = 0x1234;
    a->user_long = 0x0A0B0C0D;
    a->spare = 0x7777;  // never written
    a->attr_flags = 1u /*phys_dep*/ | 1u << 1 /*user_bit_1*/ | 2u << 3 /*status hidden*/ |
                    5u << 5 /*user_code_3*/ | 3u << 8 /*user_code_2*/ | 9u << 10 /*user_code_4*/;
    DB_Confirm_All_Tmp();
    const Bytes file = Save(0);

    Bytes record = {60,   0,                    // length prefix: 4 + 56
                    4,    'R',  'E', 'F', '2',  // name
                    2,                          // status
                    1,                          // phys_dep
                    0xFE, 0xFF,                 // group_links
                    1,    0,                    // user_bit_1, user_bit_2
                    0x34, 0x12,                 // user_word
                    0x2C, 0x00,                 // colour 44
                    0x02, 0x00,                 // pen
                    5,    3,    9};             // user_code_3, _2, _4
    Bytes layers(32, 0);
    layers[0] = 0x10;
    layers[31] = 0x01;
    record = record + layers + Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(record.size(), 2u + 60u);
    ASSERT_GE(file.size(), record.size());
    const Bytes tail(file.end() - static_cast<long>(record.size()), file.end());
    EXPECT_EQ(tail, record);
}

TEST_F(GeometryFileTest, APointLikeAttributeRecordIsFiftyNineBytes) {
    // The block of an element named PT1 with the defaults: prefix 59, then
    // 3 + 56 bytes.
    DB_Init_Default_Attrib();
    ElementAttributes *identity = DB_Get_Element_Attribute(kTypeModel, 0);
    std::memcpy(identity, &DefaultAttributes, sizeof DefaultAttributes);
    std::strcpy(identity->name, "PT1");
    const Bytes file = Save(0);
    Bytes record = {59,   0,    3,    'P',  'T',  '1',  0x01, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    record.insert(record.end(), 32, 0);
    record = record + Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(record.size(), 61u);
    const Bytes tail(file.end() - 61, file.end());
    EXPECT_EQ(tail, record);
    // The section's length covers the record and its prefix.
    EXPECT_EQ(Le32(file, file.size() - 61 - 16 + 2), 10u + 61u);
}

TEST_F(GeometryFileTest, ANameFillingAllTwelveBytesIsNotReadPastItsField) {
    ElementAttributes *identity = DB_Get_Element_Attribute(kTypeModel, 0);
    std::memcpy(identity->name, "ABCDEFGHIJKL", 12);  // no terminator
    identity->group_links = 0x4141;
    const Bytes file = Save(0);
    const size_t record = file.size() - (2 + 12 + 56);
    EXPECT_EQ(Le16(file, record), 12 + 56);
    EXPECT_EQ(file[record + 2], 12);
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(record) + 3,
                          file.begin() + static_cast<long>(record) + 15),
              "ABCDEFGHIJKL");
}

TEST_F(GeometryFileTest, ANameEndsAtItsFirstZeroByteWhateverLiesAfterIt) {
    // The name field as a host may leave it: ended early with other bytes
    // behind the end, bytes with their top bit set, ended in either of its
    // two words or not at all. The record is its prefix, the length byte,
    // the name and 56 bytes; the length byte counts up to the first zero.
    struct Case {
        const char bytes[12];
        uint8_t length;
    };
    const Case cases[] = {
        {{0, 'X', 'Y', 'Z', 'W', 'V', 'U', 'T', 'S', 'R', 'Q', 'P'}, 0},
        {{'A', 0, 'Y', 'Z', 'W', 'V', 'U', 'T', 'S', 'R', 'Q', 'P'}, 1},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 'S', 'R', 'Q', 'P'}, 7},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 'R', 'Q', 'P'}, 8},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0, 0, 0}, 9},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0}, 11},
        {{'\x80', '\xff', '\x81', 0, 'W', 'V', 'U', 'T', 'S', 'R', 'Q', 'P'}, 3},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '\x80', '\x01', '\xff', 0}, 11},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        ElementAttributes *identity = DB_Get_Element_Attribute(kTypeModel, 0);
        std::memcpy(identity->name, c.bytes, sizeof identity->name);
        const Bytes file = Save(0);
        const size_t record = file.size() - (2 + c.length + 56);
        EXPECT_EQ(Le16(file, record), c.length + 56);
        EXPECT_EQ(file[record + 2], c.length);
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(record) + 3,
                        file.begin() + static_cast<long>(record) + 3 + c.length),
                  Bytes(c.bytes, c.bytes + c.length));
        // The attribute section holds that one record.
        EXPECT_EQ(Le32(file, record - 16 + 2), 10u + 2 + c.length + 56);
    }
}

TEST_F(GeometryFileTest, MachiningTypesAppearInTheDirectoryOnlyWhenRegistered) {
    Database_Shutdown();
    new_zarn_db(4);
    const Bytes file = Save(0);
    const size_t first_entry = 47 + 18 + 16;
    EXPECT_EQ(Le16(file, first_entry + 6 * 40), 300);
    EXPECT_EQ(Le32(file, first_entry + 6 * 40 + 2), 0xFFFFFFFFu);
    EXPECT_EQ(Le16(file, first_entry + 6 * 59), 326);
    EXPECT_EQ(Le16(file, first_entry + 6 * 80), 0);  // flags 8 only
    EXPECT_EQ(Le16(file, first_entry + 6 * 12), 0);  // slots, never registered
}

TEST_F(GeometryFileTest, SavingWithNoOpenFileReturns61) {
    EXPECT_EQ(Save_Geometry(0, "p", "v", 0, 1), 61);
    EXPECT_EQ(close_geo(), -1);
}

TEST_F(GeometryFileTest, ANameLongerThan255BytesIsCutAndReportedAs61) {
    const std::string path = Temp_Path("longname");
    ASSERT_NE(open_geo(path.c_str()), nullptr);
    const std::string name(300, 'n');
    EXPECT_EQ(Save_Geometry(0, name.c_str(), "v", 0, 0), 61);
    EXPECT_EQ(close_geo(), 0);
    std::remove(path.c_str());
}

TEST_F(GeometryFileTest, ADiskThatCannotTakeTheDataIsReportedAs61) {
    if (!File_Exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this platform";
    ASSERT_NE(open_geo("/dev/full"), nullptr);
    // Everything fits the write buffer: the failure shows only at the flush.
    EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0, 1), 61);
    close_geo();
}

TEST_F(GeometryFileTest, OpeningASecondFileClosesTheFirstWithItsData) {
    const std::string first = Temp_Path("first"), second = Temp_Path("second");
    ASSERT_NE(open_geo(first.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    ASSERT_NE(open_geo(second.c_str()), nullptr);
    EXPECT_EQ(Read_File(first).size(), 47u + 18 + 1552 + 148 + 74);
    EXPECT_EQ(close_geo(), 0);
    EXPECT_FALSE(File_Exists(second)) << "nothing was saved there";
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST_F(GeometryFileTest, OpenGeoFailsOnAPathThatCannotBeCreated) {
    EXPECT_EQ(open_geo((testing::TempDir() + "no/such/folder/x.geo").c_str()), nullptr);
    EXPECT_EQ(open_geo(nullptr), nullptr);
    EXPECT_EQ(Save_Geometry(0, "p", "v", 0, 0), 61);
}

TEST_F(GeometryFileTest, AMissingRecordThatTheCountsPromiseIs16) {
    // A confirmed count beyond the table's records: the writer must not
    // invent them.
    TypeDescriptors[kTypeModel].confirmed = 2;
    const std::string path = Temp_Path("missing");
    ASSERT_NE(open_geo(path.c_str()), nullptr);
    EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 16);
    TypeDescriptors[kTypeModel].confirmed = 1;
    close_geo();
    std::remove(path.c_str());
}

TEST_F(GeometryFileTest, ASaveCostsSystemCallsByTheBufferNotByTheRecords) {
    // 20,000 models with their attribute records: about 4 MB, several
    // buffers, 40,000 patched record lengths.
    Mat4 m;
    Mat4_Set_Ident(m);
    for (int k = 0; k < 20000; ++k) ASSERT_GE(DB_Create_Model_Tmp(m, -1), 0);
    DB_Confirm_All_Tmp();
    const std::string path = Temp_Path("calls");
    ASSERT_NE(open_geo(path.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 1), 0);
    const GeoFileStats stats = GeoFile_Get_Stats(Geometry_File_Current());
    ASSERT_EQ(close_geo(), 0);
    const size_t size = Read_File(path).size();
    ASSERT_GT(size, 3 * kGeoFileDefaultBuffer);
    EXPECT_LE(stats.write_calls, size / kGeoFileDefaultBuffer + 4);
    // Seeks come only from patches that left the buffer: the lengths of the
    // two big sections and their directory entries, going and coming back.
    EXPECT_LE(stats.seek_calls, 12u);
    std::remove(path.c_str());
}

// The stream forms of the extents block and the reference list, for a
// writer that writes its fields one by one: six singles, then a count and
// (section code, index) pairs, across more entries than one piece of the
// writer holds.
TEST_F(GeometryFileTest, ExtentsAndReferenceListsWrittenToTheStreamAreTheirFileBytes) {
    const std::string path = Temp_Path("framing");
    GeoFile *f = GeoFile_Open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Extents box = {1.0f, 2.0f, 3.0f, -4.0f, 5.0f, 6.0f};
    EXPECT_EQ(Extents_Write(f, &box), kFileOk);
    std::vector<ElementRef> refs(70, ElementRef{2, 5});  // segments: code 103
    refs[0] = ElementRef{4, -1};                         // an arc (105), no record
    refs[69] = ElementRef{300, 7};                       // no type: code 0
    EXPECT_EQ(RefList_Write(f, static_cast<uint16_t>(refs.size()), refs.data()), kFileOk);
    ASSERT_EQ(GeoFile_Close(f), 0);

    Bytes expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
                      0x00, 0x00, 0x80, 0xC0, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40};
    expected = expected + Bytes{70, 0} + Bytes{105, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int k = 1; k < 69; ++k) expected = expected + Bytes{103, 0, 5, 0, 0, 0};
    expected = expected + Bytes{0, 0, 7, 0, 0, 0};
    EXPECT_EQ(Read_File(path), expected);
    std::remove(path.c_str());
}

}  // namespace
