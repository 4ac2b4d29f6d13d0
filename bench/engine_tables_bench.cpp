// What a user waits for at every engine rebuild: the delay and lookup tables,
// for the built-in arrays at two grid sizes, on one thread and on two, and
// what the direct map builds instead; and the map sum, the hottest loop, per
// variant beside the plain loop and the direct map's forms. Run:
//   build/release/bench/engine_bench --benchmark_counters_tabular=true
#include "bench/simd_option.h"
#include "engine/beamformer/direct_map.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "engine/simd/complex_kernels.h"
#include "engine/simd/map_sum.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex::engine;
namespace array = sonavirex::array;
using namespace sonavirex::Asm_x64;
namespace Asm_x64 = sonavirex::Asm_x64;

WorkerPool& poolOf(int threads) {
    static WorkerPool pool;
    if (pool.threadCount() != threads) {
        pool.create(threads);
    }
    return pool;
}

// args: microphones, grid width, grid height, threads, with the GPU table.
// The CPU path needs only the delays, bases and steps; the 16-bit GPU table
// is built when a GPU back-end asks for it.
void BM_DelayAndLookupTables(benchmark::State& state) {
    const int mics = int(state.range(0));
    SteeringGrid grid;
    grid.build(int(state.range(1)), int(state.range(2)), 3.0f, 0.8f, 0.45f);
    MicArrayGeometry geometry;
    geometry.build(array::defaultLayoutForMicCount(mics)->positions());
    WorkerPool& pool = poolOf(int(state.range(3)));
    size_t bytes = 0;
    for (auto _ : state) {
        DelayTable delays;
        LookupTables lookups;
        delays.delaysInit(grid, geometry, 343.0f, 48000, 1, &pool);
        lookups.buildCpu(delays, &pool);
        if (state.range(4) != 0) {
            lookups.buildGpu(delays, &pool);
        }
        bytes = delays.bytes() + lookups.cpuBytes() + lookups.gpuBytes();
        benchmark::DoNotOptimize(lookups.deltas());
    }
    state.counters["table_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_DelayAndLookupTables)
    ->ArgNames({"mics", "X", "Y", "threads", "gpu"})
    ->ArgsProduct({{16, 32, 48, 64}, {384}, {216}, {1, 2}, {0}})
    ->Args({64, 384, 216, 2, 1})
    ->Args({64, 640, 360, 1, 0})
    ->Args({64, 640, 360, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One map over a 384x216 grid on the calling thread. args: microphones,
// unroll (1 = plain loop), form (0 SSE, 1 AVX2).
void BM_MapSum(benchmark::State& state) {
    const int mics = int(state.range(0));
    static int builtFor = 0;
    static SteeringGrid grid;
    static MicArrayGeometry geometry;
    static DelayTable delays;
    static LookupTables lookups;
    static std::vector<float> ccf;
    if (builtFor != mics) {
        grid.build(384, 216, 3.0f, 0.8f, 0.45f);
        geometry.build(array::defaultLayoutForMicCount(mics)->positions());
        delays.delaysInit(grid, geometry, 343.0f, 48000, 1, &poolOf(2));
        lookups.buildCpu(delays, &poolOf(2));
        ccf.assign(size_t(delays.pairCount()) * size_t(delays.lagWindow()), 0.0f);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
        for (float& v : ccf) {
            v = pick(random);
        }
        builtFor = mics;
    }
    const int unroll = int(state.range(1));
    const MapSumRoutine routine =
        unroll == 1 ? &reference::sum_energy_plain
                    : mapSumVariant(unroll, state.range(2) ? MapSumForm::Avx2 : MapSumForm::Sse);
    if (routine == nullptr) {
        state.SkipWithError("form not available on this processor");
        return;
    }
    std::vector<float> map(size_t(grid.pointCount()));
    const MapSumBlock block{lookups.base(),     map.data(),       0,         grid.pointCount(),
                            delays.pairCount(), lookups.deltas(), ccf.data()};
    for (auto _ : state) {
        routine(&block);
        benchmark::DoNotOptimize(map.data());
    }
    const double pairPoints = double(grid.pointCount()) * delays.pairCount();
    state.counters["pair_points_per_s"] =
        benchmark::Counter(pairPoints, benchmark::Counter::kIsIterationInvariantRate);
}

void mapSumArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mics", "unroll", "avx2"});
    for (const auto& [mics, unroll] :
         {std::pair{16, 24}, std::pair{32, 16}, std::pair{48, 24}, std::pair{64, 32}}) {
        b->Args({mics, 1, 0});
        b->Args({mics, 4, 0});
        b->Args({mics, unroll, 0});
        b->Args({mics, unroll, 1});
    }
}
BENCHMARK(BM_MapSum)->Apply(mapSumArguments)->Unit(benchmark::kMillisecond);

// What the direct map builds at install instead of the tables: the delay
// range and the tile plan. args: microphones, threads.
void BM_DirectMapBuild(benchmark::State& state) {
    SteeringGrid grid;
    grid.build(384, 216, 3.0f, 0.8f, 0.45f);
    MicArrayGeometry geometry;
    geometry.build(array::defaultLayoutForMicCount(int(state.range(0)))->positions());
    WorkerPool& pool = poolOf(int(state.range(1)));
    size_t bytes = 0;
    for (auto _ : state) {
        DelayTable delays;
        DirectMap direct;
        delays.delaysInit(grid, geometry, 343.0f, 48000, 1, &pool, DelayStorage::RangeOnly);
        direct.build(delays, pool.threadCount());
        bytes = delays.bytes() + direct.bytes();
    }
    state.counters["table_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_DirectMapBuild)
    ->ArgNames({"mics", "threads"})
    ->ArgsProduct({{16, 32, 48, 64}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

// One direct map over a 384x216 grid on the calling thread, beside the table
// walk above. args: microphones, form (0 portable, 1 AVX2, 2 AVX-512).
void BM_DirectMap(benchmark::State& state) {
    const int mics = int(state.range(0));
    const auto level = Asm_x64::SimdLevel(state.range(1));
    if (int(level) > int(Asm_x64::cpuSimdLevel())) {
        state.SkipWithError("this processor lacks that set");
        return;
    }
    SteeringGrid grid;
    grid.build(384, 216, 3.0f, 0.8f, 0.45f);
    MicArrayGeometry geometry;
    geometry.build(array::defaultLayoutForMicCount(mics)->positions());
    DelayTable delays;
    delays.delaysInit(grid, geometry, 343.0f, 48000, 1, nullptr, DelayStorage::RangeOnly);
    DirectMap direct;
    direct.build(delays, 1, Asm_x64::directMapFor(level));
    state.counters["gather_tiles"] = direct.tilesIn(Asm_x64::kDirectMapGather);
    std::vector<float> ccf(size_t(delays.pairCount()) * size_t(delays.lagWindow()));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
    for (float& v : ccf) {
        v = pick(random);
    }
    std::vector<float> map(size_t(grid.pointCount()));
    for (auto _ : state) {
        direct.run(ccf.data(), map.data(), nullptr);
        benchmark::DoNotOptimize(map.data());
    }
    const double pairPoints = double(grid.pointCount()) * delays.pairCount();
    state.counters["pair_points_per_s"] =
        benchmark::Counter(pairPoints, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DirectMap)
    ->ArgNames({"mics", "form"})
    ->ArgsProduct({{16, 32, 48, 64}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The two-pair cross-spectrum packing over one 8192-point frame's bins (what
// the correlator runs once per two pairs), per form side by side: 0 the SSE
// form, 1 AVX2, 2 AVX-512.
void BM_CrossSpectrumPacking(benchmark::State& state) {
    const int form = int(state.range(0));
    if (form > int(Asm_x64::cpuSimdLevel())) {
        state.SkipWithError("this processor lacks that set");
        return;
    }
    constexpr int kHalf = 4096;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
    std::vector<std::vector<float>> in(8, std::vector<float>(2 * kHalf));
    for (auto& v : in) {
        for (float& x : v) {
            x = pick(random);
        }
    }
    std::vector<float> outRe(2 * kHalf);
    std::vector<float> outIm(2 * kHalf);
    const CrossCorrBlock block{in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                               in[4].data(), in[5].data(), in[6].data(), in[7].data(),
                               outRe.data(), outIm.data()};
    const auto routine = form == 2   ? &Asm_x64::avx512::VectorFastCrossCorrComplex64
                         : form == 1 ? &Asm_x64::avx2::VectorFastCrossCorrComplex64
                                     : nullptr;
    const Asm_x64::SimdLevel was = Asm_x64::simdLevel();
    Asm_x64::forceSimdLevel(Asm_x64::SimdLevel::Sse);
    for (auto _ : state) {
        if (routine != nullptr) {
            routine(&block, kHalf);
        } else {
            Asm_x64::VectorFastCrossCorrComplex64(&block, kHalf);
        }
        benchmark::DoNotOptimize(outRe.data());
        benchmark::DoNotOptimize(outIm.data());
    }
    Asm_x64::forceSimdLevel(was);
    state.counters["bins_per_s"] =
        benchmark::Counter(kHalf, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CrossSpectrumPacking)->ArgNames({"form"})->DenseRange(0, 2);

} // namespace

int main(int argc, char** argv) {
    if (!sonavirex::bench::takeSimdOption(argc, argv)) {
        return 2;
    }
    sonavirex::bench::printSimdLine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
