// export_scenario.h -- a host's run through the exports, written as a host
// would write it against failures (composites refer only to members that
// exist), that records what it saw without taking heap memory of its own:
// the fault tests run it while every allocation fails, the C++ runtime's
// operator new and malloc included.
#ifndef GEOEXPORT_TESTS_SUPPORT_EXPORT_SCENARIO_H
#define GEOEXPORT_TESTS_SUPPORT_EXPORT_SCENARIO_H

#include <cstdint>

struct ScenarioRun {
    int32_t counts[256] = {};  // what the creators made, by type, as the host saw it
    const char *bad[64] = {};  // the calls whose result was outside its documented set
    int bad_count = 0;

    void Bad(const char *what) {
        if (bad_count < 64) bad[bad_count] = what;
        ++bad_count;
    }
    // A creator's result: an index (the next one of its type) or -1.
    int32_t Take(int16_t type, int32_t result, const char *what) {
        if (result == -1) return -1;
        if (result != counts[type]) Bad(what);
        ++counts[type];
        return result;
    }
};

// new_zarn_db, the default attributes, one element of every kind with its
// attributes, DB_Get_Element_Attribute, DB_Confirm_All_Tmp. The registry
// must exist already: a database that cannot be initialised at all is the
// one stop the library makes.
void Scenario_Create(ScenarioRun &run);

// db_mark of every type the scenario creates agrees with what it counted.
void Scenario_Check_Counts(ScenarioRun &run);

// open_geo, Save_Geometry and close_geo into path, each result in its
// documented set; true when the file was written.
bool Scenario_Save(ScenarioRun &run, const char *path);

// Load_Geometry of path into a fresh database (close_zarn_db, new_zarn_db
// first), its result in the documented set; true when it loaded.
bool Scenario_Load(ScenarioRun &run, const char *path);

#endif
