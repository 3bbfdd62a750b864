// elements_bench.cpp -- creating and saving each element kind, next to
// appending records of the same size, named as the library names them, to
// arrays that grow by doubling with realloc (fair/baselines.h: HostStore),
// the simplest store a host could build itself.
//
// Every iteration starts from a fresh database and closes it afterwards,
// both outside the timing. Creation rows report elements per second; the
// attrib:0 variant leaves out the host's DB_Build_Attrib call.
#include <cfenv>
#include <string>

#include "bench_support.h"
#include "drawing.h"

namespace {

using Adder = void (*)(int64_t k, bool attrib);
using Appender = void (*)(bench::HostStore &s, int64_t k);

void Add_Arc_2d(int64_t k, bool attrib) {
    static const bench::Orientation o = bench::Identity_Orientation();
    bench::Add_Arc(k, o, attrib);
}

void Add_Arc_3d(int64_t k, bool attrib) {
    static const bench::Orientation o = bench::Tilted_Orientation();
    bench::Add_Arc(k, o, attrib);
}

void Append_Arc_2d(bench::HostStore &s, int64_t k) {
    static const bench::Orientation o = bench::Identity_Orientation();
    bench::Append_Arc(s, k, o);
}

void Append_Arc_3d(bench::HostStore &s, int64_t k) {
    static const bench::Orientation o = bench::Tilted_Orientation();
    bench::Append_Arc(s, k, o);
}

// Each kind's creator and its host-store counterpart.
struct Kind {
    const char *name;
    Adder add;
    Appender append;
};

const Kind kKinds[] = {
    {"points", bench::Add_Point, bench::Append_Point},
    {"segments", bench::Add_Segment, bench::Append_Segment},
    {"circles", bench::Add_Circle, bench::Append_Circle},
    {"arcs_2d", Add_Arc_2d, Append_Arc_2d},
    {"arcs_3d", Add_Arc_3d, Append_Arc_3d},
    {"texts", bench::Add_Text, bench::Append_Text},
};

void Create_Kind(Adder add, int64_t n, bool attrib) {
    for (int64_t k = 0; k < n; ++k) add(k, attrib);
    DB_Confirm_All_Tmp();
}

void BM_Create(benchmark::State &state, Adder add) {
    const int64_t n = state.range(0);
    const bool attrib = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::Open_Database();
        state.ResumeTiming();
        Create_Kind(add, n, attrib);
        state.PauseTiming();
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same creation by a host that runs with invalid operation, zero divide
// and overflow unmasked (feenableexcept), as a Delphi host does: every
// export that computes masks them for the call and restores them after.
void BM_CreateUnmasked(benchmark::State &state, Adder add) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        bench::Open_Database();
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        state.ResumeTiming();
        Create_Kind(add, n, true);
        state.PauseTiming();
        fedisableexcept(FE_ALL_EXCEPT);
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Save(benchmark::State &state, Adder add) {
    bench::Open_Database();
    Create_Kind(add, state.range(0), true);
    bench::Save_Against_Raw_Write(state);
    close_zarn_db();
}

// ---- Host-store appends ---------------------------------------------------

// Per element: a named copy of the default attribute block and a record of
// the library's size for the kind, appended to arrays that grow by doubling
// with realloc. Freed outside the timing, as the database is closed outside
// it.
void BM_Append(benchmark::State &state, Appender append) {
    const int64_t n = state.range(0);
    bench::HostStore store;
    for (auto _ : state) {
        for (int64_t k = 0; k < n; ++k) append(store, k);
        benchmark::DoNotOptimize(store.attributes.Data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        store.Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- Composites and splines ---------------------------------------------

constexpr int32_t kPool = 1000;  // segments and arcs the composites refer to

void BM_CreateComposites(benchmark::State &state, void (*add)(int64_t, int32_t, bool)) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        bench::Open_Database();
        bench::Create_Member_Pool(kPool);
        state.ResumeTiming();
        for (int64_t k = 0; k < n; ++k) add(k, kPool, true);
        DB_Confirm_All_Tmp();
        state.PauseTiming();
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SaveComposites(benchmark::State &state, void (*add)(int64_t, int32_t, bool)) {
    bench::Open_Database();
    bench::Create_Member_Pool(kPool);
    for (int64_t k = 0; k < state.range(0); ++k) add(k, kPool, true);
    DB_Confirm_All_Tmp();
    bench::Save_Against_Raw_Write(state);
    close_zarn_db();
}

void Create_Splines(int64_t n) {
    const ElementAttributes attributes = bench::Host_Attributes();
    for (int64_t k = 0; k < n; ++k) bench::Add_Spline(k, attributes);
    DB_Confirm_All_Tmp();
}

// Items are splines; each brings its 64 poles, created in the timing.
void BM_CreateSplines(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        bench::Open_Database();
        state.ResumeTiming();
        Create_Splines(n);
        state.PauseTiming();
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["poles/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * n * bench::kSplinePoles), benchmark::Counter::kIsRate);
}

void BM_SaveSplines(benchmark::State &state) {
    bench::Open_Database();
    Create_Splines(state.range(0));
    bench::Save_Against_Raw_Write(state);
    close_zarn_db();
}

// ---- Registration ---------------------------------------------------------

// Creation and append rows first, kind by kind, so that they share one
// table; the save rows follow in a table of their own.
const int kRegistered = [] {
    for (const Kind &kind : kKinds) {
        const std::string create = std::string("BM_Create/") + kind.name;
        benchmark::RegisterBenchmark(create.c_str(), BM_Create, kind.add)
            ->ArgsProduct({{100000, 1000000}, {1, 0}})
            ->ArgNames({"n", "attrib"})
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
        const std::string unmasked = std::string("BM_CreateUnmasked/") + kind.name;
        benchmark::RegisterBenchmark(unmasked.c_str(), BM_CreateUnmasked, kind.add)
            ->Arg(1000000)
            ->ArgName("n")
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
        const std::string append = std::string("BM_Append/") + kind.name;
        benchmark::RegisterBenchmark(append.c_str(), BM_Append, kind.append)
            ->Arg(100000)
            ->Arg(1000000)
            ->ArgName("n")
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
    }
    const struct {
        const char *name;
        void (*add)(int64_t, int32_t, bool);
    } composites[] = {{"profiles", bench::Add_Profile},
                      {"groups", bench::Add_Group},
                      {"families", bench::Add_Family},
                      {"dimensions", bench::Add_Dimension}};
    for (const auto &c : composites) {
        const std::string create = std::string("BM_Create/") + c.name;
        benchmark::RegisterBenchmark(create.c_str(), BM_CreateComposites, c.add)
            ->Arg(100000)
            ->ArgName("n")
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Create/splines_64_poles", BM_CreateSplines)
        ->Arg(100000)
        ->ArgName("n")
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);

    for (const Kind &kind : kKinds) {
        const std::string save = std::string("BM_Save/") + kind.name;
        benchmark::RegisterBenchmark(save.c_str(), BM_Save, kind.add)
            ->Arg(100000)
            ->Arg(1000000)
            ->ArgName("n")
            ->MinTime(0.3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &c : composites) {
        const std::string save = std::string("BM_Save/") + c.name;
        benchmark::RegisterBenchmark(save.c_str(), BM_SaveComposites, c.add)
            ->Arg(100000)
            ->ArgName("n")
            ->MinTime(0.3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Save/splines_64_poles", BM_SaveSplines)
        ->Arg(100000)
        ->ArgName("n")
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace
