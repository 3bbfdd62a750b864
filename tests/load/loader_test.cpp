// Tests of Load_Geometry: the round trip of files the exports make, older
// versions laid out by hand, and damaged files, each of which must leave
// the database exactly as it was.
#include "elements/element_types.h"
#include "load/loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/models.h"
#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/texts.h"
#include "fault_heap.h"
#include "hand_files.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

using namespace hand;

// ---- Files laid out by hand ---------------------------------------------------

std::string Write_Temp(const Bytes &bytes) {
    const std::string path = Temp_Path("load");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// The smallest complete file: model 0, its block and a point's, one point.
// Sections in ascending type order, as the writer puts them.
HandFile Small_File(const std::string &version = "2.02") {
    ByteBuilder model, attributes, point;
    Identity_Model(model, 0);
    Attribute(attributes, "", 0, 0, -1);
    Attribute(attributes, "PT1", 1, 3, 0);
    point.l(1).d(1.5).d(-2.0).d(3.25);
    return Hand_File(version, false,
                     {{0, 1, 0, 2, point.get()}, {8, 1, 0, 2, model.get()}, {30, 2, 1, 1, attributes.get()}});
}

// ---- The state of the database ---------------------------------------------

struct TypeState {
    uint32_t count, confirmed, next_number;
    int32_t saved_count;
    bool operator==(const TypeState &o) const {
        return count == o.count && confirmed == o.confirmed && next_number == o.next_number &&
               saved_count == o.saved_count;
    }
};

// Everything a load may change: every type's counters, model 0 and its
// block, and the file a save writes.
struct DatabaseState {
    std::vector<TypeState> types;
    Bytes model0, block0, saved;
    bool operator==(const DatabaseState &o) const {
        return types == o.types && model0 == o.model0 && block0 == o.block0 && saved == o.saved;
    }
};

Bytes Save_Bytes(int32_t setup) {
    const std::string path = Temp_Path("save");
    EXPECT_NE(open_geo(path.c_str()), nullptr);
    EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0x01020304, setup), 0);
    close_geo();
    Bytes file = Read_File(path);
    Mask_Time_Stamp(file);
    std::remove(path.c_str());
    return file;
}

Bytes Record_Bytes(ElementType type, uint32_t index, size_t size) {
    if (index >= TypeDescriptors[type].count) return {};
    const auto *p = static_cast<const uint8_t *>(Dbf_Get_Record(type, index));
    return Bytes(p, p + size);
}

DatabaseState Capture_Without_Save() {
    DatabaseState s;
    for (const TypeDescriptor &d : TypeDescriptors) {
        s.types.push_back({d.count, d.confirmed, d.next_number, d.saved_count});
    }
    s.model0 = Record_Bytes(kTypeModel, 0, sizeof(ModelRecord));
    s.block0 = Record_Bytes(kTypeAttributes, 0, sizeof(ElementAttributes));
    return s;
}

DatabaseState Capture() {
    DatabaseState s = Capture_Without_Save();
    s.saved = Save_Bytes(1);
    return s;
}

void Fresh_Database(int32_t flags = 0) {
    Fault_Heap_Reset();
    Database_Shutdown();
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    new_zarn_db(flags);
}

void Expect_Same_Bytes(const Bytes &a, const Bytes &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << "first difference at byte " << k;
}

class LoaderTest : public FreshDatabase {
protected:
    void TearDown() override {
        close_geo();
        for (const std::string &p : paths_) std::remove(p.c_str());
        FreshDatabase::TearDown();
    }
    std::string Temp(const Bytes &bytes) {
        paths_.push_back(Write_Temp(bytes));
        return paths_.back();
    }
    // Saves, loads the file into a fresh first database of the same flags
    // and saves again: the same bytes, the time stamp aside.
    void Expect_Round_Trip(int32_t setup, int32_t flags) {
        const Bytes first = Save_Bytes(setup);
        const std::string path = Temp(first);
        Fresh_Database(flags);
        ASSERT_EQ(Load_Geometry(path.c_str()), 0);
        Expect_Same_Bytes(Save_Bytes(setup), first);
    }
    std::vector<std::string> paths_;
};

// ---- Drawings made through the exports -------------------------------------------

constexpr double kPi = 3.14159265358979323846;
const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A plane through X and Z: the arc's Y axis is the world's Z.
const double kTilted3[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};

void Build_Every_Kind() {
    DB_Init_Default_Attrib();
    DB_Set_Pen(3, 1);
    DB_Set_Layer(1);
    DB_Set_Layer(200);
    Mat4 m;
    Mat4_Set_Ident(m);
    m[3] = 10.0;
    const int32_t frame = DB_Create_Model_Tmp(m, 0);
    DB_Build_Attrib(kTypeModel, frame);
    Mat4_Set_Ident(m);
    m[7] = 5.0;
    const int32_t child = DB_Create_Model_Tmp(m, frame);
    DB_Get_Element_Attribute(kTypeModel, child)->user_long = 77;
    DB_Set_Model(frame);

    const int32_t p = DB_Create_Point_Tmp(1.0, 2.0, 3.0);
    DB_Build_Attrib(0, p);
    const int32_t s = DB_Create_Segment_Tmp(0, 0, 0, 4, 3, 0);
    DB_Build_Attrib(2, s);
    DB_Build_Attrib(3, DB_Create_Circle_3d_Tmp(1, 1, 0, -5.0, 0, 0, 1));  // the file holds 5
    const int32_t a = DB_Create_Arc_3d_Tmp(0, 0, 0, 2.0, kIdentity3, 7.0, 1.0, 'u');
    DB_Build_Attrib(4, a);
    DB_Build_Attrib(4, DB_Create_Arc_3d_Tmp(1, 2, 3, -2.0, kTilted3, 0.0, 1.5, 0));
    const double pos[3] = {1, 2, 0}, x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0};
    const double yz_x[3] = {0, 1, 0}, yz_y[3] = {0, 0, 1};
    const int32_t t = DB_Create_Text_Tmp(pos, x_axis, y_axis, "hello", 2.5);
    DB_Build_Attrib(13, t);
    DB_Build_Attrib(13, DB_Create_Text_Tmp(pos, yz_x, yz_y, "", 1.0));
    DB_Build_Attrib(13, DB_Create_Text_Tmp(pos, x_axis, y_axis, nullptr, 1.0));
    DB_Build_Attrib(13, DB_Create_Text_Tmp(pos, x_axis, y_axis, std::string(300, 'w').c_str(), 1.0));
    const ElementRef members[] = {{2, s}, {4, a}, {0, 12345}, {0, -1}};
    DB_Build_Attrib(15,
                    DB_Create_Dimension_Tmp(2, 1, 2, members, 0, 0, 1, 2, 0, 0, 3, 4, 5, 6, 0.5, 1, 0.3, 3));
    DB_Build_Attrib(11,
                    DB_Create_Profile_Tmp(24, 4, members, -1, -0.5, 0, 1, 2, 3, 4, 5, 3.0, 0, 7.0, 1, 1, 0));
    DB_Build_Attrib(11, DB_Create_Profile_Tmp(0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    const int32_t family_members[] = {s, -1, 99};
    DB_Build_Attrib(20, DB_Create_Family_Tmp(2, 3, family_members));
    const ElementRef group_members[] = {{0, p}, {13, t}, {21, 0}, {2, 1234}};
    DB_Build_Attrib(21, DB_Create_Group_Tmp(4, group_members));
    DB_Build_Attrib(21, DB_Create_Group_Tmp(0, nullptr));
    const double poles[5][3] = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}, {5, 5, 5}};
    int32_t first = -1;
    for (const auto &xyz : poles) {
        const int32_t k = db_Create_Pole_C_Tmp(xyz);
        if (first < 0) first = k;
    }
    db_Create_C_Spline_Tmp(3, 5, first, p, DB_Get_Element_Attribute(0, p));
    db_Create_C_Spline_Tmp(0, 3, first + 1, -1, &DefaultAttributes);
    DB_Confirm_All_Tmp();
    // Temporary: not written, but it advanced the point numbers.
    DB_Create_Point_Tmp(9, 9, 9);
}

void Build_Largest_Records() {
    std::vector<ElementRef> refs(kGroupMaxMembers);
    for (size_t k = 0; k < refs.size(); ++k) refs[k] = ElementRef{0, static_cast<int32_t>(k)};
    std::vector<int32_t> indices(kFamilyMaxMembers);
    for (size_t k = 0; k < indices.size(); ++k) indices[k] = static_cast<int32_t>(k);
    DB_Create_Point_Tmp(0, 0, 0);
    DB_Build_Attrib(21, DB_Create_Group_Tmp(kGroupMaxMembers, refs.data()));
    DB_Build_Attrib(11, DB_Create_Profile_Tmp(0, kProfileMaxMembers, refs.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 1, 0));
    DB_Build_Attrib(15, DB_Create_Dimension_Tmp(5, 0, kDimensionMaxMembers, refs.data(), 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 1, 1, 1, 2));
    DB_Build_Attrib(20, DB_Create_Family_Tmp(0, kFamilyMaxMembers, indices.data()));
    DB_Confirm_All_Tmp();
}

// The host edits blocks directly: model 0's own, a name of the 11
// characters the block holds, every flag field, and a model's parent set to a later model.
void Build_Edited_Blocks() {
    ElementAttributes *zero = DB_Get_Element_Attribute(kTypeModel, 0);
    std::strcpy(zero->name, "WORLD");
    zero->colour = 250;
    Mat4 m;
    Mat4_Set_Ident(m);
    const int32_t model = DB_Create_Model_Tmp(m, 0);
    DB_Get_Element_Attribute(kTypeModel, model)->model = 7;
    const int32_t p = DB_Create_Point_Tmp(0, 0, 0);
    ElementAttributes *a = DB_Get_Element_Attribute(0, p);
    std::memcpy(a->name, "ABCDEFGHIJK", 12);
    a->attr_flags = 0x3FFF;
    a->group_links = -3;
    a->user_word = 0xFFFF;
    a->user_long = -5;
    std::memset(a->layers, 0xA5, sizeof a->layers);
    a->pen = 255;
    a->model = 123456;
    DB_Confirm_All_Tmp();
}

void Build_Nothing() {}

// After a close the database has no model 0: the file has no model section.
void Build_Without_Model() {
    close_zarn_db();
    new_zarn_db(0);
    DB_Build_Attrib(0, DB_Create_Point_Tmp(4, 5, 6));
    DB_Confirm_All_Tmp();
}

// Members of every registered type, whether or not its table ever holds a
// record: types no operation fills (lines, polylines, sets and the rest),
// attribute blocks and poles, a point that exists only after the composites
// and one still temporary at the save. Each has its section code, so each
// file loads. With the machining types registered, members of those too.
void Build_Members_Of_Registered_Types() {
    std::vector<ElementRef> refs = {{kTypeLine, 0},  {14, 3},         {36, 0},        {10, 0},
                                    {63, 0},         {64, 0},         {30, 0},        {kTypePole, 0},
                                    {kTypeModel, 0}, {kTypePoint, 0}, {kTypePoint, 1}};
    const int16_t machining[] = {kTypeMachining, 40, 41, 42, 43, 59, 80};
    for (const int16_t t : machining) {
        if (Type_Is_Registered(t)) refs.push_back(ElementRef{t, 0});
    }
    const auto nb = static_cast<uint16_t>(refs.size());
    ASSERT_EQ(DB_Create_Group_Tmp(nb, refs.data()), 0);
    ASSERT_EQ(DB_Create_Profile_Tmp(0, nb, refs.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), 0);
    ASSERT_EQ(DB_Create_Dimension_Tmp(0, 0, nb, refs.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2), 0);
    const int32_t first[] = {0, 1};
    ASSERT_EQ(DB_Create_Family_Tmp(kTypeLine, 2, first), 0);
    ASSERT_EQ(DB_Create_Family_Tmp(63, 0, nullptr), 1);
    ASSERT_EQ(DB_Create_Family_Tmp(kTypePoint, 2, first), 2);
    if (Type_Is_Registered(kTypeMachining)) {
        ASSERT_EQ(DB_Create_Family_Tmp(kTypeMachining, 1, first), 3);
    }
    ASSERT_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    DB_Confirm_All_Tmp();
    ASSERT_EQ(DB_Create_Point_Tmp(4, 5, 6), 1);  // temporary at the save
}

struct RoundTripCase {
    const char *name;
    void (*build)();
    int32_t flags;
};

const RoundTripCase kRoundTrips[] = {
    {"nothing but model 0", Build_Nothing, 0},
    {"nothing, machining types registered", Build_Nothing, 8},
    {"every element kind", Build_Every_Kind, 0},
    {"every element kind, surface types registered", Build_Every_Kind, 2},
    {"the largest framable records", Build_Largest_Records, 0},
    {"blocks edited by the host", Build_Edited_Blocks, 0},
    {"no model 0", Build_Without_Model, 0},
    {"members of registered types, records or none", Build_Members_Of_Registered_Types, 0},
    {"members of registered types, machining types registered", Build_Members_Of_Registered_Types, 8},
};

TEST_F(LoaderTest, EveryFileTheExportsMakeComesBackByteForByte) {
    for (const RoundTripCase &c : kRoundTrips) {
        for (int32_t setup : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (setup != 0 ? ", with setup" : ", without setup"));
            Fresh_Database(c.flags);
            c.build();
            Expect_Round_Trip(setup, c.flags);
        }
    }
}

TEST_F(LoaderTest, ALoadedDrawingHasItsRecordsConfirmedDerivedAndLinked) {
    Build_Every_Kind();
    std::vector<TypeState> before;
    for (const TypeDescriptor &d : TypeDescriptors)
        before.push_back({d.count, d.confirmed, d.next_number, -1});
    ArcRecord arcs[2];
    for (uint32_t k = 0; k < 2; ++k) std::memcpy(&arcs[k], Dbf_Get_Record(kTypeArc, k), sizeof arcs[k]);
    const std::string path = Temp(Save_Bytes(0));

    Fresh_Database();
    ASSERT_EQ(Load_Geometry(path.c_str()), 0);
    for (int t = 0; t < TypeLimit; ++t) {
        if (!Type_Is_Registered(t)) continue;
        const TypeDescriptor &d = TypeDescriptors[t];
        // What was confirmed, with the numbers the temporary records took.
        EXPECT_EQ(d.count, before[t].confirmed) << "type " << t;
        EXPECT_EQ(d.confirmed, d.count) << "type " << t;
        EXPECT_EQ(d.next_number, before[t].confirmed == 0 ? 1u : before[t].next_number) << "type " << t;
    }
    // The models are placed again: model 2 is (0, 5, 0) in model 1, which
    // is (10, 0, 0) in the world.
    const auto *child = static_cast<const ModelRecord *>(Dbf_Get_Record(kTypeModel, 2));
    EXPECT_EQ(child->mat_tot[3], 10.0);
    EXPECT_EQ(child->mat_tot[7], 5.0);
    EXPECT_EQ(child->mat_inv[3], -10.0);
    EXPECT_EQ(child->mat_inv[7], -5.0);
    EXPECT_EQ(child->mat_inv[0], 1.0);
    // The arcs' derived fields are those of their creation.
    for (uint32_t k = 0; k < 2; ++k) {
        const auto *r = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, k));
        EXPECT_EQ(r->start_angle, arcs[k].start_angle);
        EXPECT_EQ(r->end_angle, arcs[k].end_angle);
        EXPECT_EQ(std::memcmp(&r->start_point, &arcs[k].start_point, sizeof r->start_point), 0);
        EXPECT_EQ(std::memcmp(&r->end_point, &arcs[k].end_point, sizeof r->end_point), 0);
        EXPECT_EQ(std::memcmp(r->mid_point, arcs[k].mid_point, sizeof r->mid_point), 0);
        EXPECT_EQ(r->is_3d, arcs[k].is_3d);
        EXPECT_EQ(r->user_flag, arcs[k].user_flag);
    }
    const auto *text = static_cast<const TextRecord *>(Dbf_Get_Record(kTypeText, 3));
    EXPECT_EQ(std::string(text->text), std::string(255, 'w'));
    const auto *group = static_cast<const GroupRecord *>(Dbf_Get_Record(kTypeGroup, 0));
    ASSERT_EQ(group->nb, 4);
    EXPECT_EQ(group->elems[1].type, 13);
    EXPECT_EQ(group->elems[3].index, 1234);
    const auto *family = static_cast<const FamilyRecord *>(Dbf_Get_Record(kTypeFamily, 0));
    ASSERT_EQ(family->nb, 3);
    EXPECT_EQ(family->member_type, 2);
    EXPECT_EQ(family->indices[1], -1);
    ElementAttributes *point_block = DB_Get_Element_Attribute(0, 0);
    ASSERT_NE(point_block, nullptr);
    EXPECT_STREQ(point_block->name, "PT1");
    EXPECT_EQ(point_block->colour, 3);
    EXPECT_EQ(point_block->model, 1);

    // The host carries on: the next point follows the loaded ones and is
    // named after the temporary one the file's writer had made.
    const int32_t p = DB_Create_Point_Tmp(0, 0, 0);
    EXPECT_EQ(p, 1);
    DB_Build_Attrib(0, p);
    EXPECT_STREQ(DB_Get_Element_Attribute(0, p)->name, "PT3");
    EXPECT_EQ(DB_Get_Element_Attribute(0, p), Dbf_Get_Record(kTypeAttributes, before[30].confirmed));
}

// ---- Older versions, laid out by hand ------------------------------------------

// Model 0, its block and the arc's, then the arc section in the layout of
// the version; loaded, the arc is derived and saved at 2.02.
HandFile Arc_File(const std::string &version, const Bytes &arc) {
    ByteBuilder model, attributes;
    Identity_Model(model, 0);
    Attribute(attributes, "", 0, 0, -1);
    Attribute(attributes, "ARC1", 1, 4, 0);
    return Hand_File(version, true,
                     {{4, 1, 0, 2, arc}, {8, 1, 0, 2, model.get()}, {30, 2, 1, 1, attributes.get()}});
}

TEST_F(LoaderTest, AnArcOfVersion100HasTheIdentityPlaneAndNoUserFlag) {
    // "lddddddddd": attr_index, centre, radius, three spare doubles, angles.
    // The end angle 7.5 lies beyond a turn: it stays 7.5, and the end point
    // is that of 7.5 - 2pi, as a creation of the arc would have it.
    ByteBuilder arc;
    arc.l(1).d(1.0).d(2.0).d(3.0).d(2.0).d(9.0).d(9.0).d(9.0).d(0.0).d(7.5);
    const HandFile file = Arc_File("1.00", arc.get());
    ASSERT_EQ(Load_Geometry(Temp(file.bytes).c_str()), 0);

    const auto *r = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    EXPECT_EQ(std::memcmp(r->orientation, kIdentity3, sizeof kIdentity3), 0);
    EXPECT_EQ(r->is_3d, 0);
    EXPECT_EQ(r->user_flag, 0);
    const double end = 7.5 - 6.283185307179586;  // one turn less, exactly
    EXPECT_EQ(r->end_angle, 7.5);
    EXPECT_EQ(r->start_point.x, 3.0);  // centre + (|r|, 0, 0)
    EXPECT_EQ(r->start_point.y, 2.0);
    EXPECT_NEAR(r->end_point.x, 1.0 + 2.0 * std::cos(end), 1e-12);
    EXPECT_NEAR(r->end_point.y, 2.0 + 2.0 * std::sin(end), 1e-12);
    EXPECT_EQ(r->end_point.z, 3.0);

    // Saved, the arc takes the layout of 2.02: the identity plane row by
    // row and a user flag 0, 125 bytes.
    ByteBuilder arc202;
    arc202.l(1).d(1.0).d(2.0).d(3.0).d(2.0);
    for (double v : kIdentity3) arc202.d(v);
    arc202.d(0.0).d(7.5).b(0);
    ASSERT_EQ(arc202.size(), 125u);
    Expect_Same_Bytes(Save_Bytes(1), Arc_File("2.02", arc202.get()).bytes);
}

TEST_F(LoaderTest, AnArcOfVersion110KeepsItsPlaneAndGetsUserFlagZero) {
    // "lddddddddddddddd": no user flag. The plane through X and Z.
    ByteBuilder arc;
    arc.l(1).d(1.0).d(2.0).d(3.0).d(2.0);
    for (double v : kTilted3) arc.d(v);
    arc.d(0.0).d(kPi / 2);
    const HandFile file = Arc_File("1.10", arc.get());
    ASSERT_EQ(Load_Geometry(Temp(file.bytes).c_str()), 0);

    const auto *r = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    EXPECT_EQ(r->is_3d, 1);
    EXPECT_EQ(r->user_flag, 0);
    // The point at angle a is (|r| cos a, 0, |r| sin a) + centre.
    EXPECT_EQ(r->start_point.x, 3.0);
    EXPECT_EQ(r->start_point.y, 2.0);
    EXPECT_EQ(r->start_point.z, 3.0);
    EXPECT_NEAR(r->end_point.x, 1.0, 1e-12);
    EXPECT_NEAR(r->end_point.y, 2.0, 1e-12);
    EXPECT_NEAR(r->end_point.z, 5.0, 1e-12);
    EXPECT_NEAR(r->mid_point[0], 1.0 + std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(r->mid_point[2], 3.0 + std::sqrt(2.0), 1e-6);

    Expect_Same_Bytes(Save_Bytes(1), Arc_File("2.02", arc.b(0).get()).bytes);
}

TEST_F(LoaderTest, ATextOfAnotherKindAndItsValuesComeBackAsTheyWere) {
    // Kind 3: "cc l" where a kind 0 text has its height, then the text.
    ByteBuilder model, attributes, text;
    Identity_Model(model, 0);
    Attribute(attributes, "", 0, 0, -1);
    Attribute(attributes, "TEXT1", 1, 2, 0);
    text.l(1).f(1).f(2).f(3).f(1).f(0).f(0).f(0).f(1).f(0).b(3).b(3).b(0xFE).b(7).l(-9).s("kind three");
    const HandFile file =
        Hand_File("2.02", false,
                  {{8, 1, 0, 2, model.get()}, {13, 1, 1, 2, text.get()}, {30, 2, 1, 1, attributes.get()}});
    ASSERT_EQ(Load_Geometry(Temp(file.bytes).c_str()), 0);
    const auto *r = static_cast<const TextRecord *>(Dbf_Get_Record(kTypeText, 0));
    EXPECT_EQ(r->kind, 3);
    EXPECT_EQ(r->plane, 3);
    EXPECT_EQ(r->values.first, -2);
    EXPECT_EQ(r->values.second, 7);
    EXPECT_EQ(r->values.third, -9);
    EXPECT_STREQ(r->text, "kind three");
    Expect_Same_Bytes(Save_Bytes(0), file.bytes);
}

// ---- Damaged files and unready databases ----------------------------------------

// A database with more in it than nothing: model 0's block named, so that
// its restoration shows.
void Prepare_Target() { std::strcpy(DB_Get_Element_Attribute(kTypeModel, 0)->name, "KEEP"); }

TEST_F(LoaderTest, TheDamageBaseLoadsAndEachDamageHasItsCodeAndChangesNothing) {
    const HandFile base = Damage_Base();
    ASSERT_EQ(Load_Geometry(Temp(base.bytes).c_str()), 0);
    Expect_Same_Bytes(Save_Bytes(1), base.bytes);

    for (const DamageCase &c : kDamages) {
        SCOPED_TRACE(c.name);
        Fresh_Database();
        Prepare_Target();
        const DatabaseState before = Capture();
        Bytes damaged = base.bytes;
        c.damage(base, damaged);
        EXPECT_EQ(Load_Geometry(Temp(damaged).c_str()), c.code);
        EXPECT_TRUE(Capture() == before);
    }
}

TEST_F(LoaderTest, EveryCutOfAFileFailsAndChangesNothing) {
    Build_Every_Kind();
    const Bytes whole = Save_Bytes(1);
    Fresh_Database();
    Prepare_Target();
    DatabaseState before = Capture_Without_Save();
    const Bytes saved_before = Save_Bytes(1);
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::string path = Write_Temp(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        const int32_t rc = Load_Geometry(path.c_str());
        std::remove(path.c_str());
        ASSERT_NE(rc, 0) << "cut at " << n;
        // The counters and model 0 after every cut; a save too after many.
        DatabaseState after = Capture_Without_Save();
        if (n % 16 == 0) after.saved = Save_Bytes(1);
        before.saved = n % 16 == 0 ? saved_before : Bytes{};
        ASSERT_TRUE(after == before) << "cut at " << n << ", code " << rc;
    }
}

// ---- Files of several saves -------------------------------------------------------

// Saves into one stream: each save's bytes follow the one before, a whole
// file of its own whose directory gives offsets in the whole file. The
// time stamps of every save are cleared; ends[k] is where save k ends.
Bytes Saves_In_One_Stream(const std::vector<std::function<void()>> &before_each, std::vector<size_t> *ends) {
    const std::string path = Temp_Path("saves");
    EXPECT_NE(open_geo(path.c_str()), nullptr);
    for (const std::function<void()> &build : before_each) {
        build();
        EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0x01020304, 1), 0);
        ends->push_back(Read_File(path).size());
    }
    close_geo();
    Bytes file = Read_File(path);
    std::remove(path.c_str());
    EXPECT_EQ(file.size(), ends->back());
    for (size_t k = 0; k < ends->size(); ++k) {
        const size_t start = k == 0 ? 0 : (*ends)[k - 1];
        for (size_t j = 0; j < 4 && start + kTimeStampOffset + j < file.size(); ++j)
            file[start + kTimeStampOffset + j] = 0;
    }
    return file;
}

void Add_Point(double x) {
    DB_Build_Attrib(0, DB_Create_Point_Tmp(x, 0, 0));
    DB_Confirm_All_Tmp();
}

TEST_F(LoaderTest, AFileOfSeveralSavesLoadsItsLast) {
    std::vector<size_t> ends;
    const Bytes file = Saves_In_One_Stream({[] { Add_Point(1); }, [] { Add_Point(2); },
                                            [] {
                                                DB_Build_Attrib(2, DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1));
                                                DB_Confirm_All_Tmp();
                                            }},
                                           &ends);
    ASSERT_EQ(ends.size(), 3u);
    // The last save alone, as a save of the same database writes it.
    const Bytes last = Save_Bytes(1);
    ASSERT_EQ(Bytes(file.begin() + static_cast<long>(ends[1]), file.end()).size(), last.size());

    Fresh_Database();
    ASSERT_EQ(Load_Geometry(Temp(file).c_str()), 0);
    EXPECT_EQ(TypeDescriptors[kTypePoint].count, 2u);
    EXPECT_EQ(TypeDescriptors[kTypeSegment].count, 1u);
    EXPECT_EQ(static_cast<const PointRecord *>(Dbf_Get_Record(kTypePoint, 1))->point.x, 2.0);
    // A save after the load writes the last save's bytes, one save.
    Expect_Same_Bytes(Save_Bytes(1), last);

    // Two saves of the same database: the second is read like the first.
    Fresh_Database();
    std::vector<size_t> twice;
    const Bytes same = Saves_In_One_Stream({[] { Add_Point(5); }, [] {}}, &twice);
    Fresh_Database();
    ASSERT_EQ(Load_Geometry(Temp(same).c_str()), 0);
    EXPECT_EQ(TypeDescriptors[kTypePoint].count, 1u);
}

TEST_F(LoaderTest, ADamagedSaveFailsTheLoadWhereverItIs) {
    std::vector<size_t> ends;
    const Bytes file = Saves_In_One_Stream({[] { Add_Point(1); }, [] { Add_Point(2); }}, &ends);
    ASSERT_EQ(ends.size(), 2u);
    const size_t second = ends[0];
    // Each save: the header (47 bytes for "prog" and "1.0"), section 40 and
    // the setup sections, then the directory.
    constexpr size_t kDirectory = 47 + 18 + 23 + 18 + 64 + 186;
    struct Case {
        const char *name;
        int32_t code;
        std::function<void(Bytes &)> damage;
    };
    const std::vector<Case> cases = {
        {"the second save cut inside its setup sections", 66, [&](Bytes &b) { b.resize(second + 200); }},
        {"the second save cut before its directory", 67, [&](Bytes &b) { b.resize(second + kDirectory); }},
        {"the second save cut inside its directory", 66,
         [&](Bytes &b) { b.resize(second + kDirectory + 100); }},
        {"the second save cut inside its last section", 66, [&](Bytes &b) { b.pop_back(); }},
        {"a byte after the second save", 66, [&](Bytes &b) { b.push_back(0); }},
        {"the second save's version 2.03", 65, [&](Bytes &b) { b[second + 29] = '3'; }},
        {"the second save's mark", 64, [&](Bytes &b) { b[second + 17] = 'X'; }},
        {"the second save's point named by no block", 70,
         [&](Bytes &b) {
             // The directory's entry of type 0 gives the point section.
             const size_t at = Le32(b, second + kDirectory + 16 + 2);
             Put32(b, at + 16, 99);
         }},
        {"the first save's directory entry moved", 67,
         [&](Bytes &b) {
             Put32(b, kDirectory + 16 + 2, static_cast<int64_t>(Le32(b, kDirectory + 16 + 2)) + 1);
         }},
        {"the second save's directory naming the first save's points", 67,
         [&](Bytes &b) { Put32(b, second + kDirectory + 16 + 2, Le32(b, kDirectory + 16 + 2)); }},
    };
    Fresh_Database();
    Prepare_Target();
    const DatabaseState before = Capture();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = file;
        c.damage(damaged);
        EXPECT_EQ(Load_Geometry(Temp(damaged).c_str()), c.code);
        EXPECT_TRUE(Capture() == before);
    }
}

TEST_F(LoaderTest, AFlippedByteLoadsWhollyOrChangesNothing) {
    const Bytes base = Damage_Base().bytes;
    int failed = 0;
    for (size_t k = 0; k < base.size(); ++k) {
        Fresh_Database();
        Prepare_Target();
        const DatabaseState before = Capture();
        Bytes damaged = base;
        damaged[k] ^= 0x81;
        const std::string path = Write_Temp(damaged);
        const int32_t rc = Load_Geometry(path.c_str());
        std::remove(path.c_str());
        if (rc != 0) {
            ++failed;
            ASSERT_TRUE(Capture() == before) << "byte " << k << ", code " << rc;
        } else {
            // A value changed, not the structure: every record is confirmed.
            for (const TypeDescriptor &d : TypeDescriptors) ASSERT_EQ(d.confirmed, d.count);
        }
    }
    // The header, the framing and the directory are most of the file.
    EXPECT_GT(failed, 0);
}

// Models and attribute blocks enough to need more table slabs than the
// first: a failing allocation then comes while the load is reading over
// model 0 and its block, whose slots must survive the cut back.
void Build_Many_Models() {
    DB_Init_Default_Attrib();
    Mat4 m;
    Mat4_Set_Ident(m);
    for (int k = 0; k < 150; ++k) {
        m[3] = k;
        DB_Build_Attrib(kTypeModel, DB_Create_Model_Tmp(m, -1));
    }
    DB_Confirm_All_Tmp();
}

TEST_F(LoaderTest, EachFailingAllocationGivesFourAndChangesNothing) {
    for (void (*build)() : {Build_Every_Kind, Build_Many_Models}) {
        Fresh_Database();
        build();
        const std::string path = Temp(Save_Bytes(0));
        for (bool persistent : {false, true}) {
            long failed = 0;
            for (long k = 0;; ++k) {
                SCOPED_TRACE("allocation " + std::to_string(k) + (persistent ? " and later ones" : ""));
                Fresh_Database();
                Prepare_Target();
                const DatabaseState before = Capture();
                Fault_Heap_Fail_After(k, persistent);
                const int32_t rc = Load_Geometry(path.c_str());
                const long failures = Fault_Heap_Failures();
                Fault_Heap_Reset();
                if (failures == 0) {
                    EXPECT_EQ(rc, 0);
                    break;
                }
                ++failed;
                ASSERT_EQ(rc, 4);
                ASSERT_TRUE(Capture() == before);
            }
            EXPECT_GT(failed, 0);
        }
    }
}

TEST_F(LoaderTest, ALoadNeedsADatabaseHoldingNothingButModelZero) {
    const std::string path = Temp(Small_File().bytes);
    DB_Create_Point_Tmp(0, 0, 0);  // temporary, yet an element
    DatabaseState before = Capture();
    EXPECT_EQ(Load_Geometry(path.c_str()), 69);
    EXPECT_TRUE(Capture() == before);

    Database_Shutdown();
    EXPECT_EQ(Load_Geometry(path.c_str()), 69);

    // After a close there is no model 0: the load is welcome.
    new_zarn_db(0);
    close_zarn_db();
    new_zarn_db(0);
    ASSERT_EQ(Load_Geometry(path.c_str()), 0);
    EXPECT_EQ(TypeDescriptors[kTypePoint].count, 1u);
    EXPECT_EQ(TypeDescriptors[kTypeModel].confirmed, 1u);
    // A second load finds the database full.
    EXPECT_EQ(Load_Geometry(path.c_str()), 69);
}

TEST_F(LoaderTest, WhatIsNoFileToReadGivesSixtyThree) {
    const DatabaseState before = Capture();
    EXPECT_EQ(Load_Geometry(nullptr), 63);
    EXPECT_EQ(Load_Geometry(Temp_Path("missing").c_str()), 63);
    EXPECT_EQ(Load_Geometry(testing::TempDir().c_str()), 63);
    EXPECT_TRUE(Capture() == before);
}

TEST_F(LoaderTest, AFileWithoutModelsLeavesNoModelBehind) {
    // A file saved after a close: no model section. The database's model 0
    // gives way to the file's contents, which hold none.
    ByteBuilder attributes, point;
    Attribute(attributes, "PT1", 1, 0, -1);
    point.l(0).d(4).d(5).d(6);
    const HandFile file =
        Hand_File("2.02", false, {{0, 1, 0, 2, point.get()}, {30, 1, 1, 1, attributes.get()}});
    ASSERT_EQ(Load_Geometry(Temp(file.bytes).c_str()), 0);
    EXPECT_EQ(TypeDescriptors[kTypeModel].count, 0u);
    EXPECT_EQ(TypeDescriptors[kTypeModel].next_number, 1u);
    Expect_Same_Bytes(Save_Bytes(0), file.bytes);
    // A model created now starts from a fresh record.
    Mat4 zero = {};
    ASSERT_EQ(DB_Create_Model_Tmp(zero, -1), 0);
    const auto *m = static_cast<const ModelRecord *>(Dbf_Get_Record(kTypeModel, 0));
    for (double v : m->mat_inv) EXPECT_EQ(v, 0.0);
}

}  // namespace
