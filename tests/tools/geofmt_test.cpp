// Tests of the geometry file checker (tools/geofmt) against files written
// through the exports: it accepts what the library writes, and for damaged
// copies reports the fault at the byte where it lies. Every expected offset
// is worked out below from the file format, section by section. Each damaged
// copy is checked both as an image in memory and read from disk in chunks:
// the two must find the same.
#include "geofmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database.h"
#include "geoexport.h"
#include "agreement.h"
#include "hand_files.h"
#include "records.h"
#include "test_files.h"
#include "walk.h"

namespace {

// ---- Layout of the files written here ---------------------------------------
// Program name "t", version "1", no setup sections, flags 0.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kHeaderSection = kHeaderBytes + (1 + 8) + (1 + 4) + 4 + (1 + 1) + (1 + 1) + 4;  // 42
constexpr size_t kSection40 = kHeaderSection;                                                    // 42
constexpr size_t kDirectory = kSection40 + kHeaderBytes + 2;                                     // 60
constexpr size_t kEntry0 = kDirectory + kHeaderBytes;                                            // 76
constexpr size_t kTypeSections = kEntry0 + 256 * 6;                                              // 1612
// The offset field of the directory entry of a type.
constexpr size_t Entry_Offset_Field(int type) { return kEntry0 + 6 * static_cast<size_t>(type) + 2; }

// Attribute record sizes: the 2-byte prefix, the name (length byte and
// text), 55 bytes of fields.
constexpr size_t Attribute_Record(size_t name_length) { return 2 + 1 + name_length + 55; }
constexpr size_t kAttributeModelField = 1 + 51;  // from the name's length byte, for an empty name

// File A: a point, two segments and a profile of the two segments.
//   points     1 x 28             segments  2 x 52
//   models     1 x 132            profiles  1 x (158 + 2 x 6)
//   attributes "", PT1, SEG1, SEG2, PF1
constexpr size_t kA_Points = kTypeSections;                        // 1612
constexpr size_t kA_Segments = kA_Points + kHeaderBytes + 28;      // 1656
constexpr size_t kA_Models = kA_Segments + kHeaderBytes + 2 * 52;  // 1776
constexpr size_t kA_Profiles = kA_Models + kHeaderBytes + 132;     // 1924
constexpr size_t kA_Profile = kA_Profiles + kHeaderBytes;          // 1940, its length prefix
constexpr size_t kA_Members = kA_Profile + 158;                    // 2098, first reference
constexpr size_t kA_Attributes = kA_Profile + 158 + 2 * 6;         // 2110
constexpr size_t kA_End = kA_Attributes + kHeaderBytes + Attribute_Record(0) + Attribute_Record(3) +
                          2 * Attribute_Record(4) + Attribute_Record(3);  // 2430

// File B: two points, a spline over four poles, a family of the two
// points and a group of point 1 and the family.
//   points 2 x 28, splines 1 x 39, models 1 x 132, families 1 x (34 + 2 x 4),
//   groups 1 x (32 + 2 x 6), attributes "", PT1, PT2, SPL1, FAM1, GRP1, poles 4 x 24
constexpr size_t kB_Points = kTypeSections;                                                     // 1612
constexpr size_t kB_Splines = kB_Points + kHeaderBytes + 2 * 28;                                // 1684
constexpr size_t kB_Spline = kB_Splines + kHeaderBytes;                                         // 1700
constexpr size_t kB_Models = kB_Spline + 39;                                                    // 1739
constexpr size_t kB_Families = kB_Models + kHeaderBytes + 132;                                  // 1887
constexpr size_t kB_Family = kB_Families + kHeaderBytes;                                        // 1903
constexpr size_t kB_Groups = kB_Family + 34 + 2 * 4;                                            // 1945
constexpr size_t kB_Group = kB_Groups + kHeaderBytes;                                           // 1961
constexpr size_t kB_Attributes = kB_Group + 32 + 2 * 6;                                         // 2005
constexpr size_t kB_Attribute0 = kB_Attributes + kHeaderBytes;                                  // 2021
constexpr size_t kB_Attribute1 = kB_Attribute0 + Attribute_Record(0);                           // 2079, PT1
constexpr size_t kB_Poles = kB_Attribute1 + 2 * Attribute_Record(3) + 3 * Attribute_Record(4);  // 2387
constexpr size_t kB_End = kB_Poles + kHeaderBytes + 4 * 24;                                     // 2499

void Put16(Bytes &b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes &b, size_t at, int64_t v) {
    for (size_t k = 0; k < 4; ++k) b.at(at + k) = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k));
}

geofmt::File Inspect(const Bytes &b) { return geofmt::Inspect(b.data(), b.size()); }

void Write_Bytes(const std::string &path, const Bytes &b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Problem_List(const std::vector<geofmt::Problem> &problems) {
    std::string out;
    for (const geofmt::Problem &p : problems) out += std::to_string(p.offset) + ": " + p.message + "\n";
    return out;
}

// The file read from disk in chunks finds what the image in memory finds:
// the same sections, record counts and problems, in the same order.
void Expect_Same_From_Disk(const Bytes &b, const geofmt::File &in_memory) {
    const std::string path = Temp_Path("streamed");
    Write_Bytes(path, b);
    geofmt::File_Source source(path);
    const geofmt::Outline outline = geofmt::Inspect(source);
    EXPECT_EQ(Problem_List(outline.problems), Problem_List(in_memory.problems));
    ASSERT_EQ(outline.sections.size(), in_memory.sections.size());
    for (size_t k = 0; k < outline.sections.size(); ++k) {
        EXPECT_EQ(outline.sections[k].offset, in_memory.sections[k].offset);
        EXPECT_EQ(outline.sections[k].found, in_memory.sections[k].records.size());
    }
    std::remove(path.c_str());
}

std::string All_Problems(const geofmt::File &f) {
    std::string out;
    for (const geofmt::Problem &p : f.problems)
        out += "  offset " + std::to_string(p.offset) + ": " + p.message + "\n";
    return out.empty() ? "  (none)\n" : out;
}

testing::AssertionResult Has_Problem(const geofmt::File &f, uint64_t offset, const std::string &text) {
    for (const geofmt::Problem &p : f.problems) {
        if (p.offset == offset && p.message.find(text) != std::string::npos)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "no problem at offset " << offset << " saying \"" << text << "\"; found:\n"
           << All_Problems(f);
}

class CheckerTest : public FreshDatabase {
protected:
    Bytes Save(int32_t setup = 0) {
        const std::string path = Temp_Path("checker");
        EXPECT_NE(open_geo(path.c_str()), nullptr);
        EXPECT_EQ(Save_Geometry(0, "t", "1", 7, setup), 0);
        EXPECT_EQ(close_geo(), 0);
        return Read_File(path);
    }

    static void Style(int colour, uint32_t layer) {
        DB_Init_Default_Attrib();
        DB_Set_Pen(colour, 1);
        DB_Set_Layer(layer);
        DB_Set_Model(0);
    }

    Bytes File_A() {
        Style(3, 2);
        DB_Build_Attrib(0, DB_Create_Point_Tmp(1, 2, 3));
        const int32_t s0 = DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0);
        DB_Build_Attrib(2, s0);
        const int32_t s1 = DB_Create_Segment_Tmp(10, 0, 0, 10, 5, 0);
        DB_Build_Attrib(2, s1);
        const ElementRef members[2] = {{2, s0}, {2, s1}};
        DB_Build_Attrib(11, DB_Create_Profile_Tmp(0, 2, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0));
        DB_Confirm_All_Tmp();
        Bytes b = Save();
        EXPECT_EQ(b.size(), kA_End);
        return b;
    }

    Bytes File_B() {
        Style(1, 0);
        DB_Build_Attrib(0, DB_Create_Point_Tmp(0, 0, 0));
        DB_Build_Attrib(0, DB_Create_Point_Tmp(4, 0, 0));
        for (int k = 0; k < 4; ++k) {
            const double pole[3] = {static_cast<double>(k), k % 2 ? 1.0 : 0.0, 0};
            db_Create_Pole_C_Tmp(pole);
        }
        DB_Build_Attrib(5, db_Create_C_Spline_Tmp(0, 4, 0, -1, DB_Get_Element_Attribute(0, 0)));
        const int32_t points[2] = {0, 1};
        const int32_t fam = DB_Create_Family_Tmp(0, 2, points);
        DB_Build_Attrib(20, fam);
        const ElementRef members[2] = {{0, 1}, {20, fam}};
        DB_Build_Attrib(21, DB_Create_Group_Tmp(2, members));
        DB_Confirm_All_Tmp();
        Bytes b = Save();
        EXPECT_EQ(b.size(), kB_End);
        return b;
    }
};

// ---- What the library writes is accepted --------------------------------------

TEST_F(CheckerTest, AcceptsTheFileOfAFreshDatabaseWithAndWithoutSetup) {
    for (int32_t setup : {0, 1}) {
        const Bytes b = Save(setup);
        const geofmt::File f = Inspect(b);
        EXPECT_TRUE(f.Valid()) << All_Problems(f);
        std::vector<uint16_t> codes;
        for (const geofmt::Section &s : f.sections) codes.push_back(s.code);
        const std::vector<uint16_t> expected =
            setup ? std::vector<uint16_t>{1, 40, 123, 100, 122, 90, 2, 107, 10}
                  : std::vector<uint16_t>{1, 40, 2, 107, 10};
        EXPECT_EQ(codes, expected);
    }
}

TEST_F(CheckerTest, DecodesFileAWhereTheFormatPutsEachSection) {
    const geofmt::File f = Inspect(File_A());
    ASSERT_TRUE(f.Valid()) << All_Problems(f);
    const std::vector<std::pair<uint16_t, size_t>> where = {
        {1, 0},           {40, kSection40},   {2, kDirectory},    {101, kA_Points}, {103, kA_Segments},
        {107, kA_Models}, {120, kA_Profiles}, {10, kA_Attributes}};
    ASSERT_EQ(f.sections.size(), where.size());
    for (size_t k = 0; k < where.size(); ++k) {
        EXPECT_EQ(f.sections[k].code, where[k].first);
        EXPECT_EQ(f.sections[k].offset, where[k].second) << "section " << where[k].first;
    }
    const geofmt::Record &header = f.sections[0].records.at(0);
    EXPECT_EQ(header.Find("program_name")->text, "t");
    EXPECT_EQ(header.Int("program_date"), 7);

    const geofmt::Record &point = f.Find_Section(101)->records.at(0);
    EXPECT_EQ(point.Int("attr_index"), 1);
    EXPECT_EQ(point.Real("z"), 3.0);
    const geofmt::Record &segment = f.Find_Section(103)->records.at(1);
    EXPECT_EQ(segment.Real("end_point.y"), 5.0);

    const geofmt::Record &profile = f.Find_Section(120)->records.at(0);
    EXPECT_EQ(profile.prefix, 156 + 2 * 6);
    EXPECT_EQ(profile.Int("closed"), 1);
    EXPECT_EQ(profile.Real("nz"), 1.0);
    const geofmt::Field *members = profile.Find("members");
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->refs.size(), 2u);
    EXPECT_EQ(members->refs[1].code, 103);
    EXPECT_EQ(members->refs[1].index, 1);
    EXPECT_EQ(members->refs[1].offset, kA_Members + 6);

    const std::vector<geofmt::Record> &attrs = f.Find_Section(10)->records;
    ASSERT_EQ(attrs.size(), 5u);
    EXPECT_EQ(attrs[0].Int("model"), -1);  // the identity model's block
    EXPECT_EQ(attrs[2].Find("name")->text, "SEG1");
    EXPECT_EQ(attrs[2].Int("colour"), 3);
    EXPECT_EQ(attrs[2].Find("layers")->layers, std::vector<int>{2});
    EXPECT_EQ(attrs[4].Find("name")->text, "PF1");
}

TEST_F(CheckerTest, AcceptsEveryKindOfElement) {
    Style(2, 1);
    DB_Build_Attrib(0, DB_Create_Point_Tmp(1, 1, 0));
    const int32_t seg = DB_Create_Segment_Tmp(0, 0, 0, 5, 0, 0);
    DB_Build_Attrib(2, seg);
    const int32_t cir = DB_Create_Circle_3d_Tmp(3, 3, 0, -2, 0, 0, 1);
    DB_Build_Attrib(3, cir);
    const double ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t arc = DB_Create_Arc_3d_Tmp(0, 0, 0, 4, ident, 0, 1.5, 1);
    DB_Build_Attrib(4, arc);
    const double at[3] = {0, 0, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t txt = DB_Create_Text_Tmp(at, xa, ya, "text", 2.5);
    DB_Build_Attrib(13, txt);
    DB_Build_Attrib(13, DB_Create_Text_Tmp(at, xa, ya, nullptr, 1));
    const ElementRef dim_members[1] = {{2, seg}};
    const int32_t dim =
        DB_Create_Dimension_Tmp(0, 0, 1, dim_members, 0, 0, 0, 0, 0, 0, 5, 0, 2, -1, 2, 1, 0.5, 2);
    DB_Build_Attrib(15, dim);
    DB_Build_Attrib(15, DB_Create_Dimension_Tmp(6, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0));
    const ElementRef pf_members[2] = {{2, seg}, {4, arc}};
    const int32_t pf = DB_Create_Profile_Tmp(0, 2, pf_members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0);
    DB_Build_Attrib(11, pf);
    const int32_t circles[1] = {cir};
    DB_Build_Attrib(20, DB_Create_Family_Tmp(3, 1, circles));
    DB_Build_Attrib(20, DB_Create_Family_Tmp(13, 0, nullptr));
    const ElementRef grp_members[4] = {{13, txt}, {15, dim}, {11, pf}, {0, 0}};
    DB_Build_Attrib(21, DB_Create_Group_Tmp(4, grp_members));
    const int32_t first = db_mark(31);
    for (int k = 0; k < 6; ++k) {
        const double pole[3] = {static_cast<double>(k), static_cast<double>(k * k), 0};
        db_Create_Pole_C_Tmp(pole);
    }
    DB_Build_Attrib(5, db_Create_C_Spline_Tmp(1, 6, first, -1, DB_Get_Element_Attribute(2, seg)));
    Mat4 place;
    Mat4_Set_Ident(place);
    place[3] = 50;
    const int32_t model = DB_Create_Model_Tmp(place, 0);
    DB_Build_Attrib(8, model);
    DB_Set_Model(model);
    DB_Build_Attrib(2, DB_Create_Segment_Tmp(0, 0, 0, 0, 5, 0));
    DB_Confirm_All_Tmp();
    const geofmt::File f = Inspect(Save(1));
    EXPECT_TRUE(f.Valid()) << All_Problems(f);
    for (uint16_t code :
         std::initializer_list<uint16_t>{101, 103, 104, 105, 108, 109, 120, 61, 60, 130, 132, 107, 10}) {
        EXPECT_NE(f.Find_Section(code), nullptr) << "section " << code;
    }
    ASSERT_NE(f.Find_Section(108), nullptr);
    const std::vector<geofmt::Record> &texts = f.Find_Section(108)->records;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Find("text")->text, "text");
    EXPECT_EQ(texts[0].Real("height"), 2.5);
    EXPECT_EQ(texts[0].Int("plane"), 3);
    EXPECT_EQ(texts[0].size, 47u + 4u);
    EXPECT_EQ(texts[1].Find("text")->text, "");
    EXPECT_EQ(f.Find_Section(104)->records.at(0).Real("radius"), 2.0);  // written unsigned
    EXPECT_EQ(f.Find_Section(105)->records.at(0).Int("user_flag"), 1);
}

// ---- Damaged copies: the fault at its offset -----------------------------------

struct Damage {
    const char *what;
    std::function<void(Bytes &)> apply;
    uint64_t offset;
    const char *message;
};

void Expect_Damages(const Bytes &good, const std::vector<Damage> &damages) {
    ASSERT_TRUE(Inspect(good).Valid()) << All_Problems(Inspect(good));
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        Bytes b = good;
        d.apply(b);
        const geofmt::File f = Inspect(b);
        EXPECT_FALSE(f.Valid());
        EXPECT_TRUE(Has_Problem(f, d.offset, d.message));
        Expect_Same_From_Disk(b, f);
    }
}

std::vector<Damage> Damages_Of_A() {
    const auto cut = [](size_t n) { return [n](Bytes &b) { b.resize(n); }; };
    return {
        {"cut inside the segment section's header", cut(kA_Segments + 10), kA_Segments,
         "section header cut short: 10 bytes remain, a header needs 16"},
        {"cut inside the segment section's header: the directory then names a missing section",
         cut(kA_Segments + 10), Entry_Offset_Field(2),
         "directory entry 2: offset 1656, but no section begins there"},
        // 20 bytes into segment 1: attr_index, start_point.x and .y are whole.
        {"cut inside a segment record: the section's length", cut(kA_Segments + 16 + 52 + 20),
         kA_Segments + 2, "segments section: length 114 runs 32 bytes past the end of the file (1744 bytes)"},
        {"cut inside a segment record: the record", cut(kA_Segments + 16 + 52 + 20),
         kA_Segments + 16 + 52 + 20,
         "segments record 1 is cut short: field start_point.z needs 8 bytes, 0 remain in the file"},
        {"cut inside the header section's text", cut(20), 17,
         "header record 0 is cut short: field tag needs 8 bytes, 3 remain in the file"},
        {"directory offset of the segments moved by one",
         [](Bytes &b) { Put32(b, Entry_Offset_Field(2), kA_Segments + 1); }, Entry_Offset_Field(2),
         "directory entry 2 (segments): offset 1657, but the segments section begins at 1656"},
        {"directory entry of a type without section pointing at the profiles",
         [](Bytes &b) { Put32(b, Entry_Offset_Field(3), kA_Profiles); }, Entry_Offset_Field(3),
         "directory entry 3: offset 1924, but a section of code 120 begins there"},
        {"directory code of an always registered type cleared",
         [](Bytes &b) { Put16(b, kEntry0 + 6 * 1, 0); }, kEntry0 + 6 * 1,
         "directory entry 1 (lines): code 0, expected 102"},
        {"profile length prefix changed", [](Bytes &b) { Put16(b, kA_Profile, 170); }, kA_Profile,
         "profiles record 0: length prefix 170, but the record holds 168 bytes after it"},
        {"attribute length prefix changed",
         [](Bytes &b) { Put16(b, kA_Attributes + 16 + Attribute_Record(0), 60); },
         kA_Attributes + 16 + Attribute_Record(0),
         "attributes record 1: length prefix 60, but the record holds 59 bytes after it"},
        {"point count too large", [](Bytes &b) { Put32(b, kA_Points + 6, 2); }, kA_Points + 6,
         "points section: count 2, but the section holds 1 records"},
        {"segment count too small", [](Bytes &b) { Put32(b, kA_Segments + 6, 1); }, kA_Segments + 16 + 52,
         "segments section: 52 bytes follow the 1 records its count announces"},
        {"profile member naming a segment beyond the table",
         [](Bytes &b) { Put32(b, kA_Members + 6 + 2, 5); }, kA_Members + 6,
         "profiles record 0 member 1 refers to segments record 5, but the segments section holds 2 "
         "records"},
        {"profile member naming a section the file lacks", [](Bytes &b) { Put16(b, kA_Members, 104); },
         kA_Members, "profiles record 0 member 0 refers to section code 104, which is not in the file"},
        {"a segment sharing the point's attribute record, in the section before",
         [](Bytes &b) { Put32(b, kA_Segments + 16, 1); }, kA_Segments + 16,
         "segments record 0: attribute record 1 is already used by points record 0"},
        {"the model sharing the second segment's attribute record",
         [](Bytes &b) { Put32(b, kA_Models + 16, 3); }, kA_Models + 16,
         "models record 0: attribute record 3 is already used by segments record 1"},
        {"point naming an attribute record beyond the table", [](Bytes &b) { Put32(b, kA_Points + 16, 9); },
         kA_Points + 16, "points record 0: attribute record 9, but the attribute section holds 5 records"},
        {"profile section flag cleared", [](Bytes &b) { Put16(b, kA_Profiles + 10, 0); }, kA_Profiles + 10,
         "profiles section: flag 0, expected 1"},
        {"file tag changed", [](Bytes &b) { b.at(kHeaderBytes + 1) = 'X'; }, kHeaderBytes,
         "header: the file tag is not \"GEOMETRY\""},
        {"section 40 turned into an unknown code", [](Bytes &b) { Put16(b, kSection40, 41); }, kSection40,
         "unknown section code 41"},
        {"a section's length below its own header", [](Bytes &b) { Put32(b, kA_Models + 2, 3); },
         kA_Models + 2, "models section: length 3 is shorter than the rest of its own header"},
        {"bytes after the last section", [](Bytes &b) { b.insert(b.end(), 20, 0); }, kA_End,
         "section code 0 after the directory"},
        {"profiles and models swapped in order",
         [](Bytes &b) {
             // The model section (148 bytes) and the profile section (186)
             // exchange places; the directory is left as it was.
             Bytes models(b.begin() + kA_Models, b.begin() + kA_Profiles);
             Bytes profiles(b.begin() + kA_Profiles, b.begin() + kA_Attributes);
             std::copy(profiles.begin(), profiles.end(), b.begin() + kA_Models);
             std::copy(models.begin(), models.end(), b.begin() + kA_Models + profiles.size());
         },
         kA_Models + 186, "models section (type 8) after type 11"},
    };
}

std::vector<Damage> Damages_Of_B() {
    return {
        // The spline record: attr_index (4), type (1), nb_pts (2) at +5,
        // first_pole (4) at +7.
        {"spline poles beyond the pole table", [](Bytes &b) { Put32(b, kB_Spline + 7, 2); }, kB_Spline + 7,
         "splines record 0: poles 2 to 5, but the pole section holds 4 records"},
        {"spline of two poles", [](Bytes &b) { Put16(b, kB_Spline + 5, 2); }, kB_Spline + 5,
         "splines record 0: 2 poles; a spline needs at least 3"},
        {"spline of three poles, which the library takes and no curve is drawn from",
         [](Bytes &b) { Put16(b, kB_Spline + 5, 3); }, kB_Spline + 5,
         "splines record 0: 3 poles draw nothing: a cubic curve needs 4"},
        // The family record: prefix (2), attr_index (4), member code (2) at
        // +6, extents (24), nb (2), the indices from +34.
        {"family member beyond the point table", [](Bytes &b) { Put32(b, kB_Family + 34 + 4, 7); },
         kB_Family + 34 + 4,
         "families record 0 member 1 refers to points record 7, but the points section holds 2 records"},
        {"family member code naming a section the file lacks", [](Bytes &b) { Put16(b, kB_Family + 6, 104); },
         kB_Family + 34, "families record 0 member 0 refers to section code 104, which is not in the file"},
        // The group record: prefix (2), attr_index (4), extents (24), nb (2),
        // the references from +32.
        {"group member beyond the point table", [](Bytes &b) { Put32(b, kB_Group + 32 + 2, 2); },
         kB_Group + 32,
         "groups record 0 member 0 refers to points record 2, but the points section holds 2 records"},
        {"two points sharing one attribute record", [](Bytes &b) { Put32(b, kB_Points + 16 + 28, 1); },
         kB_Points + 16 + 28, "points record 1: attribute record 1 is already used by points record 0"},
        {"an attribute naming a model the file lacks",
         [](Bytes &b) { Put32(b, kB_Attribute1 + 2 + 1 + 3 + 51, 5); }, kB_Attribute1 + 2 + 1 + 3 + 51,
         "attribute record 1: model 5, but the model section holds 1 records"},
        {"model 0 its own parent", [](Bytes &b) { Put32(b, kB_Attribute0 + 2 + kAttributeModelField, 0); },
         kB_Attribute0 + 2 + kAttributeModelField,
         "model 0: parent model 0; a model's parent comes before it"},
        {"pole count too large", [](Bytes &b) { Put32(b, kB_Poles + 6, 5); }, kB_Poles + 6,
         "poles section: count 5, but the section holds 4 records"},
        {"a group member of a section code no type has", [](Bytes &b) { Put16(b, kB_Group + 32, 999); },
         kB_Group + 32, "groups record 0 member 0 has section code 999, which no element type has"},
        {"a family's member code no type has", [](Bytes &b) { Put16(b, kB_Family + 6, 998); }, kB_Family + 6,
         "families record 0 has member section code 998, which no element type has"},
    };
}

TEST_F(CheckerTest, ReportsEachDamageOfFileAWhereItLies) { Expect_Damages(File_A(), Damages_Of_A()); }

TEST_F(CheckerTest, ReportsEachDamageOfFileBWhereItLies) { Expect_Damages(File_B(), Damages_Of_B()); }

// The loader refuses exactly what the checker calls an error: each damaged
// copy of files A and B and every mutant of each.
TEST_F(CheckerTest, TheLoaderRefusesExactlyTheFilesWithErrors) {
    std::vector<std::pair<std::string, Bytes>> fixtures;
    const auto add = [&](const char *file, const Bytes &good, const std::vector<Damage> &damages) {
        fixtures.emplace_back(std::string(file), good);
        for (const Damage &d : damages) {
            Bytes b = good;
            d.apply(b);
            fixtures.emplace_back(std::string(file) + ", " + d.what, b);
        }
    };
    add("file A", File_A(), Damages_Of_A());
    Database_Shutdown();
    new_zarn_db(0);
    add("file B", File_B(), Damages_Of_B());
    agreement::Judge judge(Temp_Path("agreement"));
    size_t judged = 0, disagreements = 0;
    for (size_t k = 0; k < fixtures.size(); ++k) {
        // The good files and their mutants in full, the damaged ones quicker.
        const bool good = k == 0 || fixtures[k].first == "file B";
        std::vector<Bytes> files =
            agreement::Mutants(fixtures[k].second, good ? agreement::Depth::kAll : agreement::Depth::kQuick);
        files.insert(files.begin(), fixtures[k].second);
        for (size_t m = 0; m < files.size(); ++m) {
            const agreement::Verdicts v = judge(files[m]);
            ++judged;
            if (!v.Agree() && ++disagreements <= 20) {
                ADD_FAILURE() << fixtures[k].first << (m == 0 ? "" : ", mutant " + std::to_string(m)) << ": "
                              << v.Disagreement();
            }
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << judged << " files";
}

// ---- Severities: errors break the format, warnings do not ----------------------

size_t Warnings_Saying(const geofmt::File &f, uint64_t offset, const std::string &text) {
    size_t n = 0;
    for (const geofmt::Problem &p : f.problems) {
        if (p.severity == geofmt::Severity::kWarning && p.offset == offset && p.message == text) ++n;
    }
    return n;
}

TEST_F(CheckerTest, DanglingReferencesAreWarningsAndBrokenFramingErrors) {
    const Bytes good = File_A();
    Bytes dangling = good;
    Put32(dangling, kA_Members + 6 + 2, 5);  // member 1: segments record 5 of 2
    const geofmt::File d = Inspect(dangling);
    EXPECT_FALSE(d.Valid());
    EXPECT_EQ(d.Errors(), 0u) << All_Problems(d);
    EXPECT_EQ(d.Warnings(), 1u);
    EXPECT_EQ(Warnings_Saying(d, kA_Members + 6,
                              "profiles record 0 member 1 refers to segments record 5, but the segments "
                              "section holds 2 records"),
              1u);
    Bytes framed = good;
    Put16(framed, kA_Profile, 170);
    const geofmt::File e = Inspect(framed);
    EXPECT_EQ(e.Errors(), 1u) << All_Problems(e);
    EXPECT_EQ(e.problems.at(0).severity, geofmt::Severity::kError);
}

// A segment and a circle with values that are not finite: segments from
// 1612 (record 0 at 1628, start_point.x at 1632), circles from 1612 + 16 +
// 52 = 1680 (record 0 at 1696, radius after attr_index and centre at 1724).
TEST_F(CheckerTest, FindsValuesThatAreNotFiniteWhenAskedTo) {
    Style(1, 1);
    const double nan = std::nan("");
    DB_Build_Attrib(2, DB_Create_Segment_Tmp(nan, 0, 0, 1, 1, 0));
    DB_Build_Attrib(3, DB_Create_Circle_3d_Tmp(0, 0, 0, HUGE_VAL, 0, 0, 1));
    DB_Confirm_All_Tmp();
    const Bytes b = Save();
    EXPECT_TRUE(Inspect(b).Valid()) << All_Problems(Inspect(b));
    const geofmt::File f = geofmt::Inspect(b.data(), b.size(), geofmt::Depth::kFindings);
    EXPECT_EQ(f.Warnings(), 2u) << All_Problems(f);
    EXPECT_EQ(f.Errors(), 0u);
    EXPECT_EQ(Warnings_Saying(f, kTypeSections + 16 + 4, "segments record 0: start_point.x is NaN"), 1u)
        << All_Problems(f);
    EXPECT_EQ(
        Warnings_Saying(f, kTypeSections + 16 + 52 + 16 + 4 + 24, "circles record 0: radius is infinite"), 1u)
        << All_Problems(f);
}

// Segment record 0 at 1628, never stamped: its attribute record (1, after
// model 0's) keeps status 0. Model 0's own block has status 0 too, and is
// not reported: a model is not drawn.
TEST_F(CheckerTest, FindsElementsNeverStamped) {
    Style(1, 1);
    DB_Create_Segment_Tmp(0, 0, 0, 1, 0, 0);
    DB_Build_Attrib(2, DB_Create_Segment_Tmp(1, 0, 0, 1, 1, 0));
    DB_Confirm_All_Tmp();
    const Bytes b = Save();
    const geofmt::File f = geofmt::Inspect(b.data(), b.size(), geofmt::Depth::kFindings);
    EXPECT_EQ(f.Warnings(), 1u) << All_Problems(f);
    EXPECT_EQ(Warnings_Saying(f, kTypeSections + 16,
                              "segments record 0: attribute record 1 has status 0 (never stamped, or dead): "
                              "no renderer draws it"),
              1u)
        << All_Problems(f);
}

// File A with the profile naming attribute record 9: an error for the
// profile, a warning for PF1's block (record 4), which nothing uses now.
TEST_F(CheckerTest, FindsAttributeBlocksNoElementUses) {
    Bytes b = File_A();
    const size_t pf_attr = kA_Profile + 2;
    Put32(b, pf_attr, 9);
    const size_t record4 =
        kA_Attributes + 16 + Attribute_Record(0) + Attribute_Record(3) + 2 * Attribute_Record(4);
    const geofmt::File f = geofmt::Inspect(b.data(), b.size(), geofmt::Depth::kFindings);
    EXPECT_TRUE(
        Has_Problem(f, pf_attr, "profiles record 0: attribute record 9, but the attribute section holds 5"));
    EXPECT_EQ(Warnings_Saying(f, record4, "attribute record 4 (PF1) is used by no element"), 1u)
        << All_Problems(f);
    EXPECT_EQ(f.Warnings(), 1u);
    EXPECT_EQ(f.Errors(), 1u);
}

// 150 segments never stamped: the first 100 one by one, then one warning
// counting the other 50, at the 101st (record 100 at 1628 + 100 x 52).
TEST_F(CheckerTest, CountsWarningsOfOneKindPastTheFirstHundred) {
    for (int k = 0; k < 150; ++k) DB_Create_Segment_Tmp(k, 0, 0, k, 1, 0);
    DB_Confirm_All_Tmp();
    const Bytes b = Save();
    const geofmt::File f = geofmt::Inspect(b.data(), b.size(), geofmt::Depth::kFindings);
    ASSERT_EQ(f.Warnings(), geofmt::kMaxFindingsOfAKind + 1) << All_Problems(f);
    EXPECT_EQ(
        Warnings_Saying(f, kTypeSections + 16 + 100 * 52, "and 50 more elements whose attribute status is 0"),
        1u);
}

// ---- Crafted files: anything ends in a problem, never a crash ------------------

// ---- Versions and saves ------------------------------------------------------------

// A file laid out by hand: model 0, its block and an arc's, and the arc in
// the layout of the version.
Bytes Arc_File(const std::string &version, const Bytes &arc) {
    ByteBuilder model, attributes;
    hand::Identity_Model(model, 0);
    hand::Attribute(attributes, "", 1, 0, -1);
    hand::Attribute(attributes, "ARC1", 1, 4, 0);
    return hand::Hand_File(version, true,
                           {{4, 1, 0, 2, arc}, {8, 1, 0, 2, model.get()}, {30, 2, 1, 1, attributes.get()}})
        .bytes;
}

TEST(CheckerCrafted, DecodesTheArcsOfOlderVersionsInTheirLayouts) {
    // 1.00: attr_index, centre, radius, three unused doubles, the angles.
    ByteBuilder arc100, arc110, arc202;
    arc100.l(1).d(1).d(2).d(3).d(2).d(9).d(9).d(9).d(0).d(1.5);
    // 1.01 to 1.28: the plane's nine doubles, no user flag.
    arc110.l(1).d(1).d(2).d(3).d(2);
    for (int k = 0; k < 9; ++k) arc110.d(k % 4 == 0 ? 1 : 0);
    arc110.d(0).d(1.5);
    arc202 = arc110;
    arc202.b(0);
    const struct {
        const char *version;
        const Bytes &arc;
        uint64_t bytes;  // of the record
    } good[] = {{"1.00", arc100.get(), 76},
                {"1.10", arc110.get(), 124},
                {"1.28", arc110.get(), 124},
                {"1.29", arc202.get(), 125},
                {"2.02", arc202.get(), 125}};
    for (const auto &c : good) {
        SCOPED_TRACE(c.version);
        const geofmt::File f = Inspect(Arc_File(c.version, c.arc));
        EXPECT_EQ(f.Errors(), 0u) << All_Problems(f);
        const geofmt::Section *arcs = f.Find_Section(105);
        ASSERT_NE(arcs, nullptr);
        ASSERT_EQ(arcs->records.size(), 1u);
        EXPECT_EQ(arcs->records[0].size, c.bytes);  // 4 + 8 per double (+ 1 for the user flag)
        EXPECT_EQ(arcs->records[0].Real("end_angle"), 1.5);
    }
    // A record of one version in a file of another does not fit.
    EXPECT_GT(Inspect(Arc_File("2.02", arc110.get())).Errors(), 0u);
    EXPECT_GT(Inspect(Arc_File("1.10", arc100.get())).Errors(), 0u);
}

TEST(CheckerCrafted, TakesOnlyTheVersionTextsTheWritersWrote) {
    // The header: 16 bytes, "GEOMETRY" from 16, the version's length byte
    // at 25 and its text from 26.
    const Bytes good = hand::Damage_Base().bytes;
    ASSERT_EQ(Inspect(good).Errors(), 0u);
    for (const std::string &version : {std::string("2.02\0", 5), std::string("02.02"), std::string("002.02"),
                                       std::string("2.2"), std::string("2.03"), std::string("0.99")}) {
        SCOPED_TRACE(version);
        Bytes b = good;
        b.erase(b.begin() + 25, b.begin() + 30);
        const Bytes text = ByteBuilder().s(version).get();
        b.insert(b.begin() + 25, text.begin(), text.end());
        Put32(b, 2, Le32(b, 2) + version.size() - 4);
        const geofmt::File f = Inspect(b);
        EXPECT_TRUE(Has_Problem(f, 25, "is none of \"1.00\" to \"2.02\""));
    }
}

TEST_F(CheckerTest, AFileOfTwoSavesIsCheckedSaveBySave) {
    const std::string path = Temp_Path("two");
    ASSERT_NE(open_geo(path.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "t", "1", 7, 0), 0);
    DB_Build_Attrib(0, DB_Create_Point_Tmp(1, 2, 3));
    DB_Confirm_All_Tmp();
    ASSERT_EQ(Save_Geometry(0, "t", "1", 7, 1), 0);
    ASSERT_EQ(close_geo(), 0);
    const Bytes both = Read_File(path);
    std::remove(path.c_str());
    const geofmt::File f = Inspect(both);
    EXPECT_TRUE(f.Valid()) << All_Problems(f);
    EXPECT_EQ(f.saves, 2u);
    // The second save: its header where the first save ends, after the
    // first save's attribute section.
    const geofmt::Section &first_attributes = f.sections.at(4);
    ASSERT_EQ(first_attributes.code, 10);
    const uint64_t second = first_attributes.end;
    EXPECT_EQ(f.sections.at(5).offset, second);
    EXPECT_EQ(f.sections.at(5).code, 1);
    // Its directory (after the header, section 40 and the setup sections)
    // names a point section of its own.
    const uint64_t directory = second + kHeaderSection + 18 + 23 + 18 + 64 + 186;
    Bytes moved = both;
    Put32(moved, directory + 16 + 2, Le32(both, directory + 16 + 2) + 1);
    EXPECT_TRUE(Has_Problem(Inspect(moved), directory + 16 + 2, "directory entry 0 (points): offset"));
    // The second save cut short: the first is whole, yet the file is not.
    const Bytes cut(both.begin(), both.end() - 1);
    const geofmt::File c = Inspect(cut);
    EXPECT_GT(c.Errors(), 0u);
    EXPECT_EQ(c.saves, 2u);
    agreement::Judge judge(Temp_Path("two-judged"));
    for (const Bytes &b : {both, moved, cut}) EXPECT_EQ(judge(b).Disagreement(), "");
}

TEST(CheckerCrafted, ReportsEmptyAndTinyFiles) {
    const Bytes empty;
    EXPECT_TRUE(Has_Problem(Inspect(empty), 0, "the file is empty"));
    const Bytes tiny = {1, 0, 10};
    EXPECT_TRUE(Has_Problem(Inspect(tiny), 0, "section header cut short: 3 bytes remain"));
}

TEST(CheckerCrafted, ReportsAHugeCountWithoutTryingToHoldIt) {
    // A point section whose count promises 4 billion records and whose
    // length runs far past the file: one record is present.
    ByteBuilder b;
    b.i(101).l(10 + 28 + 1000000).l(-1).i(0).l(1);
    b.l(0).d(1).d(2).d(3);
    const geofmt::File f = Inspect(b.get());
    EXPECT_TRUE(Has_Problem(
        f, 2, "points section: length 1000038 runs 1000000 bytes past the end of the file (44 bytes)"));
    EXPECT_TRUE(Has_Problem(f, 0, "expected the header section (code 1) here, found section code 101"));
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].records.size(), 1u);
}

// ---- Reading from disk in chunks --------------------------------------------

// Many times more records than the reader's window holds, so that records
// straddle its ends, and a profile of 10000 members (60 kB).
TEST_F(CheckerTest, ReadsAFileLargerThanItsWindowRecordByRecord) {
    constexpr int kSegments = 30000, kMembers = 10000;
    Style(1, 4);
    std::vector<ElementRef> members;
    for (int k = 0; k < kSegments; ++k) {
        const int32_t s = DB_Create_Segment_Tmp(k, 0, 0, k, 1, 0);
        DB_Build_Attrib(2, s);
        if (k < kMembers) members.push_back(ElementRef{2, s});
    }
    DB_Build_Attrib(
        11, DB_Create_Profile_Tmp(0, kMembers, members.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    DB_Confirm_All_Tmp();
    const Bytes b = Save();
    ASSERT_GT(b.size(), 10 * geofmt::File_Source::kWindowBytes);
    const geofmt::File in_memory = Inspect(b);
    ASSERT_TRUE(in_memory.Valid()) << All_Problems(in_memory);

    const std::string path = Temp_Path("large");
    Write_Bytes(path, b);
    geofmt::File_Source source(path);
    EXPECT_EQ(source.Size(), b.size());
    const geofmt::Outline outline = geofmt::Inspect(source);
    EXPECT_TRUE(outline.Valid()) << Problem_List(outline.problems);
    // Header, section 40, the directory; the segments, the identity model,
    // the profile and their attribute records.
    EXPECT_EQ(outline.Records(), 1u + 1u + 256u + kSegments + 1u + 1u + (kSegments + 2u));

    const geofmt::SectionHead *profiles = outline.Find_Section(120);
    ASSERT_NE(profiles, nullptr);
    size_t seen = 0;
    geofmt::Read_Records(source, *profiles, [&](const geofmt::Record &r) {
        const geofmt::Field *m = r.Find("members");
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->refs.size(), static_cast<size_t>(kMembers));
        EXPECT_EQ(m->refs.back().index, kMembers - 1);
        EXPECT_EQ(r.prefix, 156 + 6 * kMembers);
        ++seen;
    });
    EXPECT_EQ(seen, 1u);
    // Every attribute record, decoded from the chunks, equals its decoding
    // from the image.
    const geofmt::Section *attrs = in_memory.Find_Section(10);
    ASSERT_NE(attrs, nullptr);
    size_t k = 0;
    geofmt::Read_Records(source, *outline.Find_Section(10), [&](const geofmt::Record &r) {
        ASSERT_LT(k, attrs->records.size());
        const geofmt::Record &want = attrs->records[k++];
        EXPECT_EQ(r.offset, want.offset);
        EXPECT_EQ(r.Find("name")->text, want.Find("name")->text);
        EXPECT_EQ(r.Find("layers")->layers, want.Find("layers")->layers);
    });
    EXPECT_EQ(k, attrs->records.size());

    // Cut short after the check, before its records are read again: the
    // second reading says so instead of listing other records.
    Write_Bytes(path, Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2)));
    EXPECT_THROW(geofmt::Read_Records(source, *outline.Find_Section(10), [](const geofmt::Record &) {}),
                 geofmt::Io_Error);
    std::remove(path.c_str());
}

// A group of 30000 members (180 kB, beyond the 16-bit prefix and larger
// than the reader's window) in a crafted file: the window grows to hold it.
TEST(CheckerCrafted, ReadsARecordLargerThanTheWindowFromDisk) {
    constexpr int kMembers = 30000;
    ByteBuilder b;
    b.i(60).l(10 + 2 + 4 + 24 + 2 + 6 * kMembers).l(1).i(1).l(2);
    b.i(0).l(0).zeros(24).i(kMembers);
    for (int k = 0; k < kMembers; ++k) b.i(103).l(k);
    ASSERT_GT(b.size(), geofmt::File_Source::kWindowBytes);
    const geofmt::File f = Inspect(b.get());
    EXPECT_TRUE(
        Has_Problem(f, 16, "groups record 0: length prefix 0, but the record holds 180030 bytes after it"));
    // Every member is checked: the first 100 listed, the rest counted.
    EXPECT_TRUE(
        Has_Problem(f, 16 + 32 + 6 * 99,
                    "groups record 0 member 99 refers to section code 103, which is not in the file"));
    EXPECT_TRUE(
        Has_Problem(f, 16 + 32 + 6 * 100,
                    "and 29900 more like: groups record 0 member 100 refers to section code 103, which "
                    "is not in the file"));
    EXPECT_EQ(f.Warnings(), static_cast<size_t>(kMembers));
    Expect_Same_From_Disk(b.get(), f);
}

TEST(CheckerCrafted, SaysWhenAFileCannotBeOpened) {
    const std::string path = Temp_Path("missing");
    try {
        geofmt::File_Source missing(path);
        ADD_FAILURE() << "opened " << path;
    } catch (const geofmt::Io_Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + path + ": No such file or directory");
    }
}

}  // namespace

// The table of records (tools/geofmt/records.def) as the decoder takes it:
// every field letter is one the decoder frames, every drawn kind and every
// composite has a layout, and the kind lists come in the tools' order.
TEST(RecordsTable, EveryLayoutIsOneTheDecoderFrames) {
    for (const geofmt::records::LayoutRow &row : geofmt::records::kLayouts) {
        SCOPED_TRACE(testing::Message() << "section " << row.code << " of tools/geofmt/records.def");
        const geofmt::walk::Layout *l = geofmt::walk::Layout_Of(row.code, row.first_version);
        ASSERT_NE(l, nullptr);
        EXPECT_GT(l->max_bytes, 0u);
        for (const geofmt::walk::FieldDescription &f : l->fields) {
            EXPECT_NE(std::string("bcijulfdsLRFEK").find(f.letter), std::string::npos)
                << "field " << f.name << ": letter " << f.letter << " is none the decoder knows";
        }
        EXPECT_TRUE(std::string(row.framing) == "fixed" || std::string(row.framing) == "framed" ||
                    std::string(row.framing) == "text")
            << row.framing;
    }
    for (const geofmt::records::TypeRow &t : geofmt::records::kTypes) {
        if (t.order == 0) continue;
        EXPECT_NE(geofmt::walk::Layout_Of(t.code), nullptr)
            << "type " << t.type << " (" << t.name << ") is taken by the tools but has no GEO_LAYOUT row";
    }
    EXPECT_EQ(geofmt::Drawn_Codes(), (std::vector<uint16_t>{101, 103, 104, 105, 130, 108, 109}));
    EXPECT_EQ(geofmt::Composite_Codes(), (std::vector<uint16_t>{60, 61, 120}));
    EXPECT_STREQ(geofmt::Drawn_Class(104), "circle");
    EXPECT_EQ(geofmt::Drawn_Class(60), nullptr);
    EXPECT_EQ(geofmt::Section_Name(90), "setup tolerances");
    EXPECT_EQ(geofmt::Section_Name(132), "poles");
}
