// The separation's demixing update alone: 64 microphones, N 8192 (4097
// bins), random microphone spectra, the update with every frame, for 8 and
// 31 sources; the matrix products one element at a time (the previous form)
// beside four elements of a row at once sharing the row's terms, and with
// subnormal numbers kept (the processor's default) beside flushed to zero,
// stage after stage over the whole matrices beside the whole frame by
// stretches of 64 bins. One thread. Run:
//   build/release/bench/separation_bench [--simd sse|avx2|avx512]

#include "array/layouts/array_layouts.h"
#include "bench/simd_option.h"
#include "engine/correlation/mic_input.h"
#include "engine/listening/complex_matrix_ops.h"
#include "engine/listening/source_separation.h"

#include <random>
#include <vector>
#include <xmmintrin.h>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;
using namespace sonavirex::engine;

constexpr int kFftLength = 8192;
constexpr int kMics = 64;

// range 0: sources; 1: 1 for rows shared; 2: 1 to flush subnormals; 3: 1 for
// the whole frame by stretches of 64 bins (0: stage after stage over the
// whole matrices).
void BM_SeparationUpdate(benchmark::State& state) {
    const int sources = int(state.range(0));
    const auto mics = array::defaultLayoutForMicCount(kMics)->positions();
    MicArrayGeometry geometry;
    MicInput input;
    SourceSeparation separation;
    if (!geometry.build(mics) || !input.build(kFftLength, kMics, 48000, 1) ||
        !separation.build(geometry, SeparationSetup{kFftLength, 48000, 343.0f, sources, 250},
                          nullptr) ||
        !separation.reserve(sources)) {
        state.SkipWithError("build failed");
        return;
    }
    for (int s = 0; s < sources; ++s) {
        separation.addSource(
            s, array::MicPosition{0.25f * float(s % 8) - 0.9f, 0.2f * float(s / 8) - 0.4f, 3.0f},
            s);
    }
    const unsigned int csr = _mm_getcsr();
    if (state.range(2) != 0) {
        _mm_setcsr(csr | 0x8040u); // flush to zero, denormals are zero
    }
    // Quiet noise: the lower bins of a real room are far below the loudest.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 1e-3f);
    std::vector<float> samples(kFftLength);
    for (int c = 0; c < kMics; ++c) {
        for (float& v : samples) {
            v = noise(random);
        }
        input.append(c, samples.data(), kFftLength);
    }
    input.computeSpectra(nullptr);
    separation.useBinStretches(state.range(3) != 0);
    setMatrixProductForm(state.range(1) != 0 ? MatrixProductForm::SharedRows
                                             : MatrixProductForm::OneElement);
    for (auto _ : state) {
        separation.run(input, SeparationParameters{}, true, nullptr);
        benchmark::DoNotOptimize(separation.demixing().re(0, 0));
    }
    _mm_setcsr(csr);
    setMatrixProductForm(MatrixProductForm::SharedRows);
}
BENCHMARK(BM_SeparationUpdate)
    ->ArgNames({"sources", "shared", "ftz", "stretches"})
    ->ArgsProduct({{8, 31}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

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
