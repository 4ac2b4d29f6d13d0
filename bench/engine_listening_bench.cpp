// The cost of the listening stages beside the map: processBlock per frame
// for 64 microphones at frame size 4096 (48 kHz, ODBF 1, so every block is a
// frame) with 0, 1, 8 and 31 virtual microphones, with the demixing update
// every frame ("fast") and with it held (update interval not yet due), plus
// the directional beam alone; "before" runs the sse kernel set (the reference
// paths) with the separation's matrix products one element at a time, stage
// after stage over the whole matrices, "after" the chosen set with four
// elements of a row at once, each worker taking the whole frame's separation
// on one stretch of bins at a time; the two engines take each frame in turn.
// "listening ms" is the "after" frame minus the plain map frame measured in
// the same run. Run:
//   build/release/bench/engine_listening_bench [frames] [--simd sse|avx2|avx512]

#include "bench/engine_bench_support.h"
#include "bench/simd_option.h"
#include "engine/core/acoustic_engine.h"
#include "engine/listening/complex_matrix_ops.h"
#include "engine/pool/worker_pool.h"
#include "platform/tick_clock.h"
#include "tools/scene/scene_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::engine;
using bench::loadAverage;
using bench::msSince;

// Time stands still: once the first update has run, a held interval never
// falls due.
struct FrozenClock final : platform::TickSource {
    int64_t nowTicks() const override { return 1'000'000'000; }
};

struct Case {
    const char* name;
    int virtualMics;
    bool updateEveryFrame;
    bool directional;
};

// One engine with its virtual microphones as the case asks, and the blocks
// it takes.
// "before" takes the reference paths (the table walk, whole rows), "after"
// the engine's defaults for the set in force.
struct Setup {
    Setup(WorkerPool& pool, const platform::TickSource& clock, bool reference)
        : engine(reference ? EngineHooks{.pool = &pool,
                                         .clock = &clock,
                                         .mapPath = MapPath::Table,
                                         .correlationPath = CorrelationPath::WholeRows}
                           : EngineHooks{.pool = &pool, .clock = &clock}) {}
    AcousticEngine engine;
};

bool prepare(AcousticEngine& engine, const Case& c, const std::vector<array::MicPosition>& mics) {
    EngineSettings settings;
    settings.frameSize = 4096;
    settings.baseDistance_m = 3.0f;
    settings.grid = array::GridSize{384, 216};
    if (!engine.install(settings, mics)) {
        return false;
    }
    ListeningStage& l = engine.listening();
    l.setParameter(ListeningParameter::GssUpdateInterval, c.updateEveryFrame ? 0 : 2000);
    const int width = engine.mapWidth();
    const int height = engine.mapHeight();
    for (int i = 0; i < c.virtualMics; ++i) {
        const int column = (i % 8) * width / 8 + width / 16;
        const int row = (i / 8) * height / 4 + height / 8;
        l.addVirtualMic(i, engine.beamformer().grid().point(row * width + column));
    }
    if (c.directional) {
        l.setListeningPoint(engine.beamformer().grid().point(height / 2 * width + width / 3));
        l.select(kListenDirectional);
    } else if (c.virtualMics > 0) {
        l.select(kListenVirtualMicBase);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::takeSimdOption(argc, argv)) {
        return 2;
    }
    bench::printSimdLine();
    const Asm_x64::SimdLevel after = Asm_x64::simdLevel();
    const Asm_x64::SimdLevel before = Asm_x64::SimdLevel::Sse;
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    WorkerPool pool;
    pool.create(threads);
    FrozenClock clock;
    const Case cases[] = {{"map only", 0, true, false},
                          {"directional beam", 0, true, true},
                          {"1 virtual mic, fast", 1, true, false},
                          {"1 virtual mic, held", 1, false, false},
                          {"8 virtual mics, fast", 8, true, false},
                          {"8 virtual mics, held", 8, false, false},
                          {"31 virtual mics, fast", 31, true, false},
                          {"31 virtual mics, held", 31, false, false}};
    const auto mics = array::defaultLayoutForMicCount(64)->positions();
    std::printf("64 microphones, 48 kHz, frame 4096 (N 8192), ODBF 1, grid 384x216 at 3 m, %d "
                "threads; %d timed frames\n",
                threads, frames);
    std::printf("before: the sse kernel set (reference paths), products one element at a time, "
                "stage after stage; after: %s, four elements sharing a row, by stretches of "
                "bins; the two engines take the frames in turn\n",
                Asm_x64::simdLevelName(after));
    std::printf("load average at start: %s\n", loadAverage().c_str());
    std::printf("%-24s %10s %10s %8s %8s %13s %12s\n", "case", "bef ms", "aft ms", "RT bef",
                "RT aft", "listening ms", "matrices MB");
    double mapMs = 0.0;
    for (const Case& c : cases) {
        // The paths and routines follow the set in force when the engine's
        // hooks are made and when it installs.
        Asm_x64::forceSimdLevel(before);
        auto b = std::make_unique<Setup>(pool, clock, true);
        const bool beforeReady = prepare(b->engine, c, mics);
        b->engine.listening().useSeparationBinStretches(false);
        Asm_x64::forceSimdLevel(after);
        auto a = std::make_unique<Setup>(pool, clock, false);
        if (!beforeReady || !prepare(a->engine, c, mics)) {
            std::printf("%-24s install failed\n", c.name);
            continue;
        }
        scene::SceneDescription scene;
        scene.mics = mics;
        scene.sources = {{{0.8, 0.3, 3.0}, scene::noiseSignal(1)},
                         {{-0.9, -0.4, 3.0}, scene::noiseSignal(2, 0.1)}};
        scene.noiseLevel = 0.001;
        scene::SceneBlocks source(scene, a->engine.frame().hop);
        const int warm = a->engine.frame().fftLength / a->engine.frame().hop + 1;
        std::vector<std::vector<int32_t>> rendered;
        for (int i = 0; i < warm + frames; ++i) {
            const SampleBlock block = source.next();
            rendered.emplace_back(block.samples.begin(), block.samples.end());
        }
        double beforeMs = 0.0;
        double afterMs = 0.0;
        for (int i = 0; i < warm + frames; ++i) {
            const SampleBlock block{rendered[size_t(i)], 64};
            Asm_x64::forceSimdLevel(before);
            setMatrixProductForm(MatrixProductForm::OneElement);
            int64_t start = platform::steadyTicks();
            b->engine.processBlock(block);
            const double bMs = msSince(start);
            Asm_x64::forceSimdLevel(after);
            setMatrixProductForm(MatrixProductForm::SharedRows);
            start = platform::steadyTicks();
            a->engine.processBlock(block);
            const double aMs = msSince(start);
            if (i >= warm) {
                beforeMs += bMs / frames;
                afterMs += aMs / frames;
            }
        }
        if (c.virtualMics == 0 && !c.directional) {
            mapMs = afterMs;
        }
        const double period_ms = 1000.0 * a->engine.frame().hop / a->engine.frame().sampleRate_hz;
        std::printf("%-24s %10.2f %10.2f %8.2f %8.2f %13.2f %12.1f\n", c.name, beforeMs, afterMs,
                    period_ms / beforeMs, period_ms / afterMs, afterMs - mapMs,
                    double(a->engine.listening().bytes()) / (1 << 20));
        std::fflush(stdout);
    }
    std::printf("load average at end: %s\n", loadAverage().c_str());
    return 0;
}
