// models_bench.cpp -- creating models and saving them. Every model owns an
// attribute record, so a save of N models writes N attribute records, each
// framed by a patched 2-byte length.
#include "bench_support.h"

namespace {

void Create_Models(int64_t n) {
    Mat4 m;
    Mat4_Set_Ident(m);
    m[3] = 1.0;
    for (int64_t k = 0; k < n; ++k) {
        const int32_t index = DB_Create_Model_Tmp(m, -1);
        DB_Build_Attrib(GEO_TYPE_MODEL, index);
    }
    DB_Confirm_All_Tmp();
}

void BM_CreateModels(benchmark::State &state) {
    for (auto _ : state) {
        new_zarn_db(0);
        DB_Init_Default_Attrib();
        Create_Models(state.range(0));
        state.PauseTiming();
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateModels)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SaveModels(benchmark::State &state) {
    new_zarn_db(0);
    DB_Init_Default_Attrib();
    Create_Models(state.range(0));
    bench::Save_Against_Raw_Write(state);
    close_zarn_db();
}
BENCHMARK(BM_SaveModels)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
