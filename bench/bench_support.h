// bench_support.h -- timing a save against one raw write of the same bytes.
#ifndef GEOEXPORT_BENCH_SUPPORT_H
#define GEOEXPORT_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geoexport.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds_Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files go to the same folder for the save and the raw write, so that both
// meet the same file system: GEOEXPORT_BENCH_DIR, else a memory file system
// when there is one (disk write-back would swamp the comparison), else /tmp.
inline std::string Bench_Path(const char *name) {
    const char *dir = std::getenv("GEOEXPORT_BENCH_DIR");
    std::string folder = dir != nullptr ? dir : "";
    if (folder.empty()) {
        std::FILE *probe = std::fopen("/dev/shm/.geoexport_probe", "wb");
        folder = probe != nullptr ? "/dev/shm" : "/tmp";
        if (probe != nullptr) {
            std::fclose(probe);
            std::remove("/dev/shm/.geoexport_probe");
        }
    }
    return folder + "/" + name;
}

inline long File_Size(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Saves the current database and, in the same iteration, writes as many
// bytes with one fwrite of a prepared buffer; reports both and their ratio.
inline void Save_Against_Raw_Write(benchmark::State &state) {
    const std::string path = Bench_Path("geoexport_bench.geo");
    const std::string raw_path = Bench_Path("geoexport_bench.raw");
    std::vector<char> raw;
    double save_total = 0, raw_total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        open_geo(path.c_str());
        const int32_t rc = Save_Geometry(0, "bench", "1.0", 0, 1);
        close_geo();
        const double save = Seconds_Since(start);
        if (rc != 0) state.SkipWithError("Save_Geometry failed");

        if (raw.empty()) raw.assign(static_cast<size_t>(File_Size(path)), 'x');
        start = Clock::now();
        std::FILE *f = std::fopen(raw_path.c_str(), "wb");
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::fclose(f);
        const double raw_time = Seconds_Since(start);

        state.SetIterationTime(save);
        save_total += save;
        raw_total += raw_time;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(raw.size());
    state.counters["save_ms"] = 1e3 * save_total / n;
    state.counters["raw_ms"] = 1e3 * raw_total / n;
    state.counters["save/raw"] = save_total / raw_total;
    state.SetBytesProcessed(static_cast<int64_t>(raw.size()) * state.iterations());
    std::remove(path.c_str());
    std::remove(raw_path.c_str());
}

}  // namespace bench

#endif
