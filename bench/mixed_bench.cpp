// mixed_bench.cpp -- a drawing of 10^6 elements of every kind: creation and
// save against one raw write of the same bytes.
#include "bench_support.h"
#include "drawing.h"

namespace {

void BM_CreateMixed(benchmark::State &state) {
    int64_t elements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::Open_Database();
        state.ResumeTiming();
        elements = bench::Build_Mixed_Drawing();
        state.PauseTiming();
        close_zarn_db();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(BM_CreateMixed)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SaveMixed(benchmark::State &state) {
    bench::Open_Database();
    bench::Build_Mixed_Drawing();
    bench::Save_Against_Raw_Write(state);
    close_zarn_db();
}
BENCHMARK(BM_SaveMixed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
