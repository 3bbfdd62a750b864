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
#include "export_scenario.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "geofmt.h"
#include "test_files.h"

namespace {

std::vector<std::string> Bad_Calls(const ScenarioRun &run) {
    std::vector<std::string> out;
    for (int i = 0; i < run.bad_count && i < 64; ++i) out.emplace_back(run.bad[i]);
    if (run.bad_count > 64) out.emplace_back("and more");
    return out;
}

class FaultLoopTest : public FreshDatabase {};

TEST_F(FaultLoopTest, EveryAllocationOfTheScenarioMayFail) {
    // The registry is built outside the loop: a database that cannot be
    // initialised at all is the one stop the library makes.
    close_zarn_db();
    const std::string path = "fault_loop.geo";  // in the folder of the run
    int runs = 0;
    for (const bool persistent : {false, true}) {
        for (long k = 0;; ++k) {
            SCOPED_TRACE((persistent ? "from allocation " : "allocation ") + std::to_string(k));
            ScenarioRun run;
            Fault_Heap_Fail_After(k, persistent);
            Scenario_Create(run);
            const long failures = Fault_Heap_Failures();
            Fault_Heap_Reset();
            Scenario_Check_Counts(run);  // nothing that failed was counted
            ++runs;
            EXPECT_EQ(Bad_Calls(run), std::vector<std::string>{});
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

// The same with the save and a load of its file failing: open_geo,
// Save_Geometry, close_geo and Load_Geometry give documented codes, and a
// load that fails leaves the fresh database empty.
TEST_F(FaultLoopTest, SaveAndLoadMayFailToo) {
    close_zarn_db();
    const std::string path = "fault_loop_save.geo";
    int runs = 0;
    for (const bool persistent : {false, true}) {
        for (long k = 0;; ++k) {
            SCOPED_TRACE((persistent ? "from allocation " : "allocation ") + std::to_string(k));
            std::remove(path.c_str());
            ScenarioRun run;
            Scenario_Create(run);
            Fault_Heap_Fail_After(k, persistent);
            const bool saved = Scenario_Save(run, path.c_str());
            const bool loaded = saved && Scenario_Load(run, path.c_str());
            const long failures = Fault_Heap_Failures();
            Fault_Heap_Reset();
            ++runs;
            EXPECT_EQ(Bad_Calls(run), std::vector<std::string>{});
            if (loaded) {
                Scenario_Check_Counts(run);
                EXPECT_EQ(Bad_Calls(run), std::vector<std::string>{}) << "the load gave other counts";
            } else if (saved) {
                for (int type = 0; type < 256; ++type) ASSERT_EQ(db_mark(static_cast<int16_t>(type)), 0);
            }
            close_zarn_db();
            if (failures == 0) {
                EXPECT_TRUE(saved && loaded);
                break;
            }
        }
    }
    std::remove(path.c_str());
    EXPECT_GT(runs, 2);
    std::printf("fault loop, save and load: %d runs\n", runs);
}

}  // namespace
