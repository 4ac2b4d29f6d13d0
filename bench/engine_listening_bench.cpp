// The cost of the listening stages beside the map: processBlock per frame
// for 64 microphones at frame size 4096 (48 kHz, ODBF 1, so every block is a
// frame) with 0, 1, 8 and 31 virtual microphones, with the demixing update
// every frame ("fast") and with it held (update interval not yet due), plus
// the directional beam alone. "listening ms" is the frame minus the plain
// map frame measured in the same run. Run:
//   build/release/bench/engine_listening_bench [frames] [--simd sse|avx2|avx512]

#include "bench/simd_option.h"
#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "platform/tick_clock.h"
#include "tools/scene/scene_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::engine;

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

double msSince(int64_t start) {
    return double(platform::steadyTicks() - start) / double(platform::kTicksPerMs);
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::takeSimdOption(argc, argv)) {
        return 2;
    }
    bench::printSimdLine();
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
    std::printf("%-24s %10s %13s %10s %12s\n", "case", "ms/frame", "listening ms", "x map",
                "matrices MB");
    double mapMs = 0.0;
    for (const Case& c : cases) {
        EngineSettings settings;
        settings.frameSize = 4096;
        settings.baseDistance_m = 3.0f;
        settings.grid = array::GridSize{384, 216};
        EngineHooks hooks;
        hooks.pool = &pool;
        hooks.clock = &clock;
        AcousticEngine engine(hooks);
        if (!engine.install(settings, mics)) {
            std::printf("%-24s install failed\n", c.name);
            continue;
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
        scene::SceneDescription scene;
        scene.mics = mics;
        scene.sources = {{{0.8, 0.3, 3.0}, scene::noiseSignal(1)},
                         {{-0.9, -0.4, 3.0}, scene::noiseSignal(2, 0.1)}};
        scene.noiseLevel = 0.001;
        scene::SceneBlocks source(scene, engine.frame().hop);
        const int warm = engine.frame().fftLength / engine.frame().hop + 1;
        std::vector<std::vector<int32_t>> rendered;
        for (int i = 0; i < warm + frames; ++i) {
            const SampleBlock b = source.next();
            rendered.emplace_back(b.samples.begin(), b.samples.end());
        }
        for (int i = 0; i < warm; ++i) {
            engine.processBlock(SampleBlock{rendered[size_t(i)], 64});
        }
        const int64_t start = platform::steadyTicks();
        for (int i = warm; i < warm + frames; ++i) {
            engine.processBlock(SampleBlock{rendered[size_t(i)], 64});
        }
        const double perFrame = msSince(start) / frames;
        if (c.virtualMics == 0 && !c.directional) {
            mapMs = perFrame;
        }
        std::printf("%-24s %10.2f %13.2f %10.2f %12.1f\n", c.name, perFrame, perFrame - mapMs,
                    perFrame / mapMs, double(l.bytes()) / (1 << 20));
    }
    return 0;
}
