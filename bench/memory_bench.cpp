// memory_bench.cpp -- the memory the mixed drawing of 10^6 elements takes,
// against the bytes its records, attribute blocks, member lists and strings
// need.
//
// Two measures:
//   resident  the process's resident memory (Linux /proc/self/status):
//             its peak while the drawing is created and confirmed (VmHWM,
//             the peak reset through /proc/self/clear_refs first) less what
//             was resident before new_zarn_db. This is the one that counts
//             everything: the record tables' large slabs are mappings of
//             their own, huge pages included, which no heap count sees.
//   heap      glibc's count of bytes in allocated chunks, small and mapped
//             (mallinfo2: uordblks + hblkhd), with the allocator's own chunk
//             overhead: the growing slabs, member lists and strings.
// Both are taken before new_zarn_db, after the drawing is created, and after
// close_zarn_db. The large slabs a closed database keeps (up to a bound) stay
// resident for the next one, which reuses them: in a process that built a
// drawing before, the growth is smaller than a first drawing's. For the
// figure of a first drawing run this benchmark alone
// (--benchmark_filter=BM_MixedMemory).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "drawing.h"

namespace {

// A "Name:   N kB" line of /proc/self/status, in bytes; -1 when it is not there.
double Status_Bytes(const char *name) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    double bytes = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            bytes = std::strtod(line + n + 1, nullptr) * 1024.0;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// Resets the peak resident memory (VmHWM) to what is resident now.
bool Reset_Peak() {
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

double Heap_In_Use() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

// Bytes per record of each table on x86-64: the larger of the size the
// table is listed with (32-bit) and the record struct's size here, where
// pointers take 8 bytes and realign what follows them. Sizes worked out
// from the struct layouts:
//   text 64       u32, pad 4, char* 8, 9 floats, 2 x i16, 4-byte union -> 64
//   dimension 96  ..., ElementRef* at 64, Extents 24 -> 96
//   profile 176   the struct is 168; the listed 176 is larger
//   family 40     u32, i16, u16, int32_t* 8, Extents 24 -> 40
//   group 40      u32, u16, pad, ElementRef* 8, Extents 24 -> 40
// The others have no pointer and match their listed size.
struct Table {
    int16_t type;
    double record_bytes;
};
constexpr Table kTables[] = {
    {bench::kPoint, 32},
    {bench::kSegment, 64},
    {bench::kCircle, 64},
    {bench::kArc, 192},
    {bench::kText, 64},
    {bench::kDimension, 96},
    {bench::kProfile, 176},
    {bench::kModel, 392},
    {bench::kFamily, 40},
    {bench::kGroup, 40},
    {bench::kSpline, 40},
    {31 /* poles */, 24},
    {30 /* attribute blocks */, 72},
};

struct Needed {
    double records = 0, attributes = 0, lists = 0, strings = 0;
    double Total() const { return records + attributes + lists + strings; }
};

// From the table counts after creation (db_mark) and what each element of
// the drawing owns: 8 bytes per ElementRef member, 4 per family index, the
// text's string with its NUL.
Needed Needed_Bytes() {
    Needed n;
    for (const Table &t : kTables) {
        const double bytes = db_mark(t.type) * t.record_bytes;
        (t.type == 30 ? n.attributes : n.records) += bytes;
    }
    n.lists = db_mark(bench::kDimension) * 2.0 * 8 + db_mark(bench::kProfile) * 4.0 * 8 +
              db_mark(bench::kGroup) * 4.0 * 8 + db_mark(bench::kFamily) * 4.0 * 4;
    n.strings = db_mark(bench::kText) * static_cast<double>(std::strlen(bench::kShortText) + 1);
    return n;
}

void BM_MixedMemory(benchmark::State &state) {
    if (sizeof(void *) != 8) {
        state.SkipWithError("record sizes are worked out for a 64-bit target");
        return;
    }
    double before = 0, peak = 0, after_close = 0;
    double rss_before = 0, rss_peak = 0, rss_after_close = 0;
    bool peak_reset = false;
    Needed needed;
    int64_t elements = 0;
    for (auto _ : state) {
        before = Heap_In_Use();
        peak_reset = Reset_Peak();
        rss_before = Status_Bytes("VmRSS");
        bench::Open_Database();
        elements = bench::Build_Mixed_Drawing();
        peak = Heap_In_Use();
        rss_peak = Status_Bytes("VmHWM");
        needed = Needed_Bytes();
        close_zarn_db();
        after_close = Heap_In_Use();
        rss_after_close = Status_Bytes("VmRSS");
    }
    if (!peak_reset || rss_before < 0 || rss_peak < 0) {
        state.SkipWithError("no resident memory figures (/proc/self/status, /proc/self/clear_refs)");
        return;
    }
    constexpr double kMB = 1e6;
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["needed_MB"] = needed.Total() / kMB;
    state.counters["records_MB"] = needed.records / kMB;
    state.counters["attrib_MB"] = needed.attributes / kMB;
    state.counters["lists+str_MB"] = (needed.lists + needed.strings) / kMB;
    state.counters["rss_peak_MB"] = (rss_peak - rss_before) / kMB;
    state.counters["rss_peak/needed"] = (rss_peak - rss_before) / needed.Total();
    state.counters["rss_kept_after_close_MB"] = (rss_after_close - rss_before) / kMB;
    state.counters["heap_peak_MB"] = (peak - before) / kMB;
    state.counters["heap_kept_after_close"] = after_close - before;
}
BENCHMARK(BM_MixedMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
