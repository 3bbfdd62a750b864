// load_fuzz.cpp -- libFuzzer target over Load_Geometry: the input is a
// geometry file, loaded into a fresh first database in-process under
// AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
//
// Per input: the library is returned to its state at process start, a
// database is made (model 0 only), the input is written to a file of a
// per-process temporary folder and loaded. Then:
//   - a failed load must leave every type's counters, model 0 and its block
//     exactly as they were;
//   - a load that succeeds must give a database whose save loads again
//     into a fresh database and saves to the same bytes (time stamp aside):
//     what was loaded is a fixed point of save and load;
//   - every element of what loaded reads back through the queries, in both
//     frames, with its members and a spline's poles: each result one the
//     header gives for a loaded element, and the database unchanged;
// and everything is released, so that what a load loses shows as a leak of
// that input. Any breach aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/attributes.h"
#include "db/models.h"
#include "db/registry.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "storage/dbf.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "load_fuzz: %s\n", what);
        std::abort();
    }
}

const std::string &Folder() {
    static const std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string f = std::string(tmp != nullptr ? tmp : "/tmp") + "/load_fuzz." + std::to_string(getpid());
        std::string command = "mkdir -p '" + f + "'";
        Require(std::system(command.c_str()) == 0, "cannot make the temporary folder");
        return f;
    }();
    return folder;
}

bool Write_File(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

Bytes Read_File(const std::string &path) {
    Bytes b;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

// Saves the database; the file's bytes with the time stamp cleared.
Bytes Save(const std::string &path) {
    Require(open_geo(path.c_str()) != nullptr, "open_geo failed");
    Require(Save_Geometry(0, "fuzz", "1", 0, 1) == 0, "Save_Geometry failed after a load");
    close_geo();
    Bytes b = Read_File(path);
    for (size_t k = 30; k < 34 && k < b.size(); ++k) b[k] = 0;
    return b;
}

void Fresh() {
    Fault_Heap_Reset();
    Database_Shutdown();
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    new_zarn_db(0);
}

struct State {
    std::vector<uint32_t> counters;
    Bytes model0, block0;
    bool operator==(const State &o) const {
        return counters == o.counters && model0 == o.model0 && block0 == o.block0;
    }
};

State Capture() {
    State s;
    for (const TypeDescriptor &d : TypeDescriptors) {
        s.counters.insert(s.counters.end(),
                          {d.count, d.confirmed, d.next_number, static_cast<uint32_t>(d.saved_count)});
    }
    const auto *m = static_cast<const uint8_t *>(Dbf_Get_Record(kTypeModel, 0));
    const auto *a = static_cast<const uint8_t *>(Dbf_Get_Record(kTypeAttributes, 0));
    if (m != nullptr) s.model0.assign(m, m + sizeof(ModelRecord));
    if (a != nullptr) s.block0.assign(a, a + sizeof(ElementAttributes));
    return s;
}

// Every element of every registered type through the four queries. A
// loaded element may be dead, name a model that is not there (world frame)
// or, a spline, poles that are not: anything else is a breach.
void Walk_Queries() {
    const State before = Capture();
    for (int16_t type = 0; type < kTypeCount; ++type) {
        GeoElementCount c;
        if (DB_Query_Count(type, &c) != 0) continue;
        for (uint32_t k = 0; k < c.count; ++k) {
            const auto index = static_cast<int32_t>(k);
            for (int32_t frame : {GEO_FRAME_STORED, GEO_FRAME_WORLD}) {
                GeoElement e;
                const int32_t rc = DB_Query_Element(type, index, frame, &e, sizeof e);
                Require(rc == 0 || rc == 3 || (rc == 8 && frame == GEO_FRAME_WORLD),
                        "DB_Query_Element gave a result no loaded element may get");
            }
            ElementRef refs[8];
            uint32_t n = 0;
            const int32_t members = DB_Query_Members(type, index, refs, 8, &n);
            Require(members == 0 || members == 9 || (members == 10 && type == GEO_TYPE_SPLINE),
                    "DB_Query_Members gave a result no loaded element may get");
            if (type == GEO_TYPE_SPLINE) {
                double xyz[3 * 8];
                const int32_t poles = DB_Query_Poles(index, GEO_FRAME_WORLD, xyz, 8, &n);
                Require(poles == 0 || poles == 8 || poles == 9 || poles == 10,
                        "DB_Query_Poles gave a result no loaded spline may get");
            }
        }
    }
    Require(Capture() == before, "a query changed the database");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = Folder() + "/input.geo";
    const std::string first = Folder() + "/first.geo";
    const std::string second = Folder() + "/second.geo";
    Fresh();
    Require(Write_File(input, data, size), "cannot write the input file");
    const State before = Capture();
    const int32_t rc = Load_Geometry(input.c_str());
    if (rc != 0) {
        Require(Capture() == before, "a failed load changed the database");
    } else {
        Walk_Queries();
        const Bytes saved = Save(first);
        Fresh();
        Require(Load_Geometry(first.c_str()) == 0, "the save of a loaded file does not load");
        Require(Save(second) == saved, "save and load of a loaded file are no fixed point");
    }
    Database_Shutdown();
    return 0;
}
