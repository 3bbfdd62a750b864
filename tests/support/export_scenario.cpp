// export_scenario.cpp -- the host scenario of the fault tests.
#include "export_scenario.h"

#include "geoexport.h"

namespace {
// Runs the export calls as one sequence: create elements and confirm them, compare the marks,
// save, then load into a new database. Scenario_Create passes the creators' results through
// ScenarioRun::Take, which tallies them by type, and Scenario_Check_Counts compares those tallies
// with db_mark, so both need the same ScenarioRun and the count check belongs before a load
// replaces the database. A creator that returns -1 is tolerated; only the composites that need its
// element are skipped. Unexpected results are noted through Bad and the run goes on.
constexpr int16_t kScenarioTypes[] = {0, 2, 3, 4, 5, 8, 11, 13, 15, 20, 21, 31};
}

void Scenario_Create(ScenarioRun &c) {
    if (new_zarn_db(0) != 0) c.Bad("new_zarn_db");
    DB_Init_Default_Attrib();
    DB_Set_Pen(300, 2);
    if (DB_Set_Layer(3) == nullptr) c.Bad("DB_Set_Layer");
    // A database after the first has no model 0: the elements belong to none.
    if (DB_Set_Model(-1) != -1) c.Bad("DB_Set_Model");
    Mat4 frame;
    if (Mat4_Set_Ident(frame) != frame) c.Bad("Mat4_Set_Ident");
    frame[3] = 50.0;
    const int32_t model = c.Take(8, DB_Create_Model_Tmp(frame, -1), "DB_Create_Model_Tmp");
    DB_Build_Attrib(8, model);

    // The index is used again below, by the group and the spline. It goes to DB_Build_Attrib
    // untested, so after a failed creation that call receives -1.
    const int32_t p = c.Take(0, DB_Create_Point_Tmp(1.5, -2.25, 0.125), "DB_Create_Point_Tmp");
    DB_Build_Attrib(0, p);
    const int32_t s1 = c.Take(2, DB_Create_Segment_Tmp(0, 0, 0, 40, 0, 0), "DB_Create_Segment_Tmp");
    DB_Build_Attrib(2, s1);
    const int32_t s2 = c.Take(2, DB_Create_Segment_Tmp(40, 0, 0, 40, 30, 0), "DB_Create_Segment_Tmp");
    DB_Build_Attrib(2, s2);
    DB_Build_Attrib(3, c.Take(3, DB_Create_Circle_3d_Tmp(20, 15, 0, -4, 0, 0, 1), "DB_Create_Circle_3d_Tmp"));
    const double identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t a1 =
        c.Take(4, DB_Create_Arc_3d_Tmp(40, 15, 0, 15, identity3, -1.5, 1.5, 0), "DB_Create_Arc_3d_Tmp");
    DB_Build_Attrib(4, a1);
    const double at[3] = {5, 25, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t t = c.Take(13, DB_Create_Text_Tmp(at, xa, ya, "PLATE 40x30", 2.5), "DB_Create_Text_Tmp");
    DB_Build_Attrib(13, t);

    if (s1 >= 0 && s2 >= 0 && a1 >= 0) {
        // Each entry pairs an element type with an index of that type, and the count of 3 in the
        // call has to match the array's length.
        const ElementRef contour[] = {{2, s1}, {2, s2}, {4, a1}};
        DB_Build_Attrib(
            11, c.Take(11, DB_Create_Profile_Tmp(0, 3, contour, 0, -1, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0),
                       "DB_Create_Profile_Tmp"));
    }
    if (s1 >= 0) {
        const ElementRef measured[] = {{2, s1}};
        DB_Build_Attrib(15, c.Take(15,
                                   DB_Create_Dimension_Tmp(0, 0, 1, measured, 0, 0, 0, 0, 0, 0, 40, 0, 20, -5,
                                                           2.5, 3, 0.5, 2),
                                   "DB_Create_Dimension_Tmp"));
    }
    int32_t fam = -1;
    if (s1 >= 0 && s2 >= 0) {
        // A family takes bare indices, unlike the type and index pairs of the profile and the
        // group.
        const int32_t segments[] = {s1, s2};
        fam = c.Take(20, DB_Create_Family_Tmp(2, 2, segments), "DB_Create_Family_Tmp");
        DB_Build_Attrib(20, fam);
    }
    if (p >= 0 && t >= 0 && fam >= 0) {
        const ElementRef mixed[] = {{0, p}, {13, t}, {20, fam}};
        DB_Build_Attrib(21, c.Take(21, DB_Create_Group_Tmp(3, mixed), "DB_Create_Group_Tmp"));
    }
    const double poles[4][3] = {{0, 0, 0}, {10, 20, 0}, {20, -5, 1}, {30, 25, 2}};
    int32_t first = -1;
    int32_t made = 0;
    for (const auto &pole : poles) {
        const int32_t k = c.Take(31, db_Create_Pole_C_Tmp(pole), "db_Create_Pole_C_Tmp");
        // The spline gets only the first index and a count, so its poles must be numbered
        // consecutively. If the second of four poles fails, first keeps the first pole's index but
        // made ends at 3, and the spline is skipped.
        if (k >= 0 && first < 0) first = k;
        if (k >= 0) ++made;
    }
    ElementAttributes *block = p >= 0 ? DB_Get_Element_Attribute(0, p) : nullptr;
    if (p >= 0 && block == nullptr) c.Bad("DB_Get_Element_Attribute of an existing point");
    if (block != nullptr && made == 4) {
        // Fails without memory for its records, or without the scratch
        // buffer that new_zarn_db could not allocate.
        DB_Build_Attrib(5,
                        c.Take(5, db_Create_C_Spline_Tmp(3, 4, first, p, block), "db_Create_C_Spline_Tmp"));
    }
    DB_Confirm_All_Tmp();
}

void Scenario_Check_Counts(ScenarioRun &c) {
    for (const int16_t type : kScenarioTypes) {
        // Failed creations were never tallied, so a type whose creators all returned -1 is
        // expected to have a mark of 0.
        if (db_mark(type) != c.counts[type]) c.Bad("db_mark");
    }
}

bool Scenario_Save(ScenarioRun &c, const char *path) {
    GeoFile *file = open_geo(path);
    // Save and close both run before the null test, so their results are also checked when
    // open_geo failed.
    const int32_t saved = Save_Geometry(0, "fault-loop", "1.0", 0, 1);
    const int32_t closed = close_geo();
    if (file == nullptr) {
        // Nothing open: the save and the close say so.
        if (saved != 61) c.Bad("Save_Geometry without an open file");
        if (closed != -1) c.Bad("close_geo without an open file");
        return false;
    }
    // With a file open, 16 and 61 are accepted failures: they make the function return false
    // without a Bad entry.
    if (saved != 0 && saved != 16 && saved != 61) c.Bad("Save_Geometry");
    if (closed != 0 && closed != -1) c.Bad("close_geo");
    return saved == 0;
}

bool Scenario_Load(ScenarioRun &c, const char *path) {
    close_zarn_db();
    if (new_zarn_db(0) != 0) c.Bad("new_zarn_db before a load");
    const int32_t loaded = Load_Geometry(path);
    // 4: no memory; 63: the save wrote no file to read.
    if (loaded != 0 && loaded != 4 && loaded != 63) c.Bad("Load_Geometry");
    return loaded == 0;
}
