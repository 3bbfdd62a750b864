// The fault loop: a host scenario that calls every export, run again and
// again with allocation k failing, for k = 0, 1, 2, ... until the scenario
// completes with no failure left to inject; once with that one allocation
// failing, once with it and every later one failing. Whatever fails, every
// result is one of the codes the header documents, the counts agree with
// what was created, nothing crashes or leaks (LeakSanitizer watches the
// sanitizer build), and a save after the failures writes a file that the
// independent checker accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "geofmt.h"
#include "test_files.h"

namespace {

// What one run of the scenario created, by type, as the host saw it.
struct Created {
    int32_t counts[256] = {};
    std::vector<std::string> bad;  // results outside their documented set

    // A creator's result: an index (the next one of its type) or -1.
    int32_t Take(int16_t type, int32_t result, const char *what) {
        if (result == -1) return -1;
        if (result != counts[type]) bad.push_back(std::string(what) + " returned " + std::to_string(result));
        ++counts[type];
        return result;
    }
};

// The host scenario, as a host would write it against failures: composites
// refer only to members that exist.
void Scenario(Created &c) {
    if (new_zarn_db(0) != 0) c.bad.push_back("new_zarn_db");
    DB_Init_Default_Attrib();
    DB_Set_Pen(300, 2);
    if (DB_Set_Layer(3) == nullptr) c.bad.push_back("DB_Set_Layer");
    // A database after the first has no model 0: the elements belong to none.
    if (DB_Set_Model(-1) != -1) c.bad.push_back("DB_Set_Model");
    Mat4 frame;
    if (Mat4_Set_Ident(frame) != frame) c.bad.push_back("Mat4_Set_Ident");
    frame[3] = 50.0;
    const int32_t model = c.Take(8, DB_Create_Model_Tmp(frame, -1), "DB_Create_Model_Tmp");
    DB_Build_Attrib(8, model);

    const int32_t p = c.Take(0, DB_Create_Point_Tmp(1.5, -2.25, 0.125), "point");
    DB_Build_Attrib(0, p);
    const int32_t s1 = c.Take(2, DB_Create_Segment_Tmp(0, 0, 0, 40, 0, 0), "segment");
    DB_Build_Attrib(2, s1);
    const int32_t s2 = c.Take(2, DB_Create_Segment_Tmp(40, 0, 0, 40, 30, 0), "segment");
    DB_Build_Attrib(2, s2);
    DB_Build_Attrib(3, c.Take(3, DB_Create_Circle_3d_Tmp(20, 15, 0, -4, 0, 0, 1), "circle"));
    const double identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t a1 = c.Take(4, DB_Create_Arc_3d_Tmp(40, 15, 0, 15, identity3, -1.5, 1.5, 0), "arc");
    DB_Build_Attrib(4, a1);
    const double at[3] = {5, 25, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t t = c.Take(13, DB_Create_Text_Tmp(at, xa, ya, "PLATE 40x30", 2.5), "text");
    DB_Build_Attrib(13, t);

    if (s1 >= 0 && s2 >= 0 && a1 >= 0) {
        const ElementRef contour[] = {{2, s1}, {2, s2}, {4, a1}};
        DB_Build_Attrib(
            11, c.Take(11, DB_Create_Profile_Tmp(0, 3, contour, 0, -1, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0),
                       "profile"));
    }
    if (s1 >= 0) {
        const ElementRef measured[] = {{2, s1}};
        DB_Build_Attrib(15, c.Take(15,
                                   DB_Create_Dimension_Tmp(0, 0, 1, measured, 0, 0, 0, 0, 0, 0, 40, 0, 20, -5,
                                                           2.5, 3, 0.5, 2),
                                   "dimension"));
    }
    int32_t fam = -1;
    if (s1 >= 0 && s2 >= 0) {
        const int32_t segments[] = {s1, s2};
        fam = c.Take(20, DB_Create_Family_Tmp(2, 2, segments), "family");
        DB_Build_Attrib(20, fam);
    }
    if (p >= 0 && t >= 0 && fam >= 0) {
        const ElementRef mixed[] = {{0, p}, {13, t}, {20, fam}};
        DB_Build_Attrib(21, c.Take(21, DB_Create_Group_Tmp(3, mixed), "group"));
    }
    const double poles[4][3] = {{0, 0, 0}, {10, 20, 0}, {20, -5, 1}, {30, 25, 2}};
    int32_t first = -1;
    int32_t made = 0;
    for (const auto &pole : poles) {
        const int32_t k = c.Take(31, db_Create_Pole_C_Tmp(pole), "pole");
        if (k >= 0 && first < 0) first = k;
        if (k >= 0) ++made;
    }
    ElementAttributes *block = p >= 0 ? DB_Get_Element_Attribute(0, p) : nullptr;
    if (p >= 0 && block == nullptr) c.bad.push_back("DB_Get_Element_Attribute of an existing point");
    if (block != nullptr && made == 4) {
        // Fails without memory for its records, or without the scratch
        // buffer that new_zarn_db could not allocate.
        DB_Build_Attrib(5, c.Take(5, db_Create_C_Spline_Tmp(3, 4, first, p, block), "spline"));
    }
    DB_Confirm_All_Tmp();
}

class FaultLoopTest : public FreshDatabase {};

TEST_F(FaultLoopTest, EveryAllocationOfTheScenarioMayFail) {
    // The registry is built outside the loop: a database that cannot be
    // initialised at all is the one stop the library makes.
    close_zarn_db();
    const std::string path = Temp_Path("fault_loop");
    int runs = 0;
    for (const bool persistent : {false, true}) {
        for (long k = 0;; ++k) {
            SCOPED_TRACE((persistent ? "from allocation " : "allocation ") + std::to_string(k));
            Created created;
            Fault_Heap_Fail_After(k, persistent);
            Scenario(created);
            const long failures = Fault_Heap_Failures();
            Fault_Heap_Reset();
            ++runs;
            EXPECT_EQ(created.bad, std::vector<std::string>{});
            // Nothing that failed was counted.
            constexpr int16_t kTypes[] = {0, 2, 3, 4, 5, 8, 11, 13, 15, 20, 21, 31};
            for (const int16_t type : kTypes) {
                ASSERT_EQ(db_mark(type), created.counts[type]) << "type " << type;
            }
            // A save after the failures gives a file the checker accepts.
            ASSERT_NE(open_geo(path.c_str()), nullptr);
            ASSERT_EQ(Save_Geometry(0, "fault-loop", "1.0", 0, 1), 0);
            ASSERT_EQ(close_geo(), 0);
            const Bytes file = Read_File(path);
            const geofmt::File checked = geofmt::Inspect(file.data(), file.size());
            for (const geofmt::Problem &problem : checked.problems) {
                ADD_FAILURE() << "offset " << problem.offset << ": " << problem.message;
            }
            close_zarn_db();
            if (failures == 0) break;  // k is past the scenario's last allocation
        }
    }
    std::remove(path.c_str());
    EXPECT_GT(runs, 20) << "the scenario should allocate more than this";
    std::printf("fault loop: %d runs of the scenario\n", runs);
}

}  // namespace
