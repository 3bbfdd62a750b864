// bench_support.h -- timing a save against the raw-write baseline inside a
// Google Benchmark row. geo_bench_fair (fair/save_vs_raw.cpp) gives the
// figures to quote: medians of alternated rounds; these rows show the same
// comparison per element kind.
#ifndef GEOEXPORT_BENCH_BENCH_SUPPORT_H
#define GEOEXPORT_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "baselines.h"
#include "geoexport.h"

namespace bench {

// Saves the current database into a fresh file and writes as many bytes
// with the raw baselines (fair/baselines.cpp: 1 MiB chunks, with the save's
// writeback hints or without, fsync, rename over the target; and the write
// alone), to fresh files in the same folder, removed after each timing.
// The order alternates from one iteration to the next. The row's time is
// the save's; counters give the means of all four and the ratios of their
// totals.
inline void Save_Against_Raw_Write(benchmark::State &state) {
    int64_t bytes = -1;
    double save_total = 0, wb_total = 0, sync_total = 0, fsync_total = 0, plain_total = 0;
    int64_t round = 0;
    for (auto _ : state) {
        double save = 0;
        RawTimes wb, sync, plain;
        bool ok = true;
        const auto do_save = [&] {
            const std::string path = Unique_Path("geo_bench", ".geo");
            save = Timed_Save(path);
            if (bytes < 0) bytes = File_Size(path);
            std::remove(path.c_str());
            ok = ok && save >= 0;
        };
        const auto do_raw = [&](RawMode mode, RawTimes *times) {
            const std::string path = Unique_Path("geo_bench", ".raw");
            ok = ok && Raw_Write(path, bytes, mode, times);
            std::remove(path.c_str());
        };
        if (round++ % 2 == 0 || bytes < 0) {
            do_save();
            do_raw(RawMode::kWritebackSyncRename, &wb);
            do_raw(RawMode::kSyncRename, &sync);
            do_raw(RawMode::kPlain, &plain);
        } else {
            do_raw(RawMode::kPlain, &plain);
            do_raw(RawMode::kSyncRename, &sync);
            do_raw(RawMode::kWritebackSyncRename, &wb);
            do_save();
        }
        if (!ok) {
            state.SkipWithError("a save or a raw write failed");
            break;
        }
        state.SetIterationTime(save);
        save_total += save;
        wb_total += wb.total;
        sync_total += sync.total;
        fsync_total += sync.fsync;
        plain_total += plain.total;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["save_ms"] = 1e3 * save_total / n;
    state.counters["raw_wb_sync_ms"] = 1e3 * wb_total / n;
    state.counters["raw_sync_ms"] = 1e3 * sync_total / n;
    state.counters["fsync_ms"] = 1e3 * fsync_total / n;
    state.counters["raw_ms"] = 1e3 * plain_total / n;
    state.counters["save/raw_wb_sync"] = save_total / wb_total;
    state.counters["save/raw_sync"] = save_total / sync_total;
    state.counters["save/raw"] = save_total / plain_total;
    state.SetBytesProcessed(bytes * state.iterations());
}

}  // namespace bench

#endif
