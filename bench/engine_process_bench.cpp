// processBlock on a synthesised scene, per configuration: milliseconds per
// block, maps per second, the real-time ratio (map period over processing
// time), threads and peak memory; and, in the same run, a naive map (per
// point, per pair, through the delay table) timed on the same ccf, with the
// ratio of its time to a whole block. "peak MB" is the process's peak so far
// (the largest configuration runs first); "engine MB" the engine's own tables
// and buffers. Run:
//   build/release/bench/engine_process_bench [blocks]

#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "platform/tick_clock.h"
#include "tools/scene/scene_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::engine;

struct Config {
    int mics;
    int overlapDivisor;
};

// Peak resident memory of the process so far, MB.
double peakMemoryMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0.0;
}

double msSince(int64_t start) {
    return double(platform::steadyTicks() - start) / double(platform::kTicksPerMs);
}

// The map as the definition reads: for every point and pair, the pair's
// correlation at the point's delay.
void naiveMap(const DelayTable& delays, const float* ccf, float* map) {
    const int pairs = delays.pairCount();
    const size_t s = size_t(delays.lagWindow());
    for (int p = 0; p < delays.pointCount(); ++p) {
        float sum = 0.0f;
        for (int n = 0; n < pairs; ++n) {
            sum += ccf[size_t(n) * s + size_t(delays.delay(p, n) - delays.minDelay())];
        }
        map[p] = sum;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    WorkerPool pool;
    pool.create(threads);
    const Config configs[] = {{64, 1}, {16, 1}, {32, 1}, {64, 4}};
    std::printf("48 kHz, frame 4096, grid 384x216, 3 m, HiRes 1; %d timed blocks after the "
                "window is full\n",
                blocks);
    std::printf("%5s %5s %8s %10s %8s %8s %8s %9s %9s %10s %10s %8s\n", "mics", "ODBF", "threads",
                "ms/block", "maps/s", "RT", "GFLOPS", "naive ms", "naive/blk", "max diff",
                "engine MB", "peak MB");
    for (const Config& config : configs) {
        EngineSettings settings;
        settings.frameSize = 4096;
        settings.overlapDivisor = config.overlapDivisor;
        settings.baseDistance_m = 3.0f;
        settings.grid = GridSize{384, 216};
        AcousticEngine engine(EngineHooks{&pool});
        const auto mics = defaultLayoutForMicCount(config.mics)->positions();
        if (!engine.install(settings, mics)) {
            std::printf("%5d: install failed\n", config.mics);
            continue;
        }
        scene::SceneDescription scene;
        scene.mics = mics;
        scene.sources = {{{0.8, 0.3, 3.0}, scene::noiseSignal(1)},
                         {{-0.9, -0.4, 3.0}, scene::noiseSignal(2, 0.1)}};
        scene.noiseLevel = 0.001;
        scene::SceneBlocks source(scene, engine.frame().hop);
        // Blocks rendered before timing, so the scene's synthesis is not timed.
        const int warm = engine.frame().fftLength / engine.frame().hop + 1;
        std::vector<std::vector<int32_t>> rendered;
        for (int i = 0; i < warm + blocks; ++i) {
            const SampleBlock b = source.next();
            rendered.emplace_back(b.samples.begin(), b.samples.end());
        }
        for (int i = 0; i < warm; ++i) {
            engine.processBlock(SampleBlock{rendered[size_t(i)], config.mics});
        }
        const int64_t start = platform::steadyTicks();
        for (int i = warm; i < warm + blocks; ++i) {
            engine.processBlock(SampleBlock{rendered[size_t(i)], config.mics});
        }
        const double perBlock = msSince(start) / blocks;
        const double period_ms = 1000.0 * engine.frame().hop / engine.frame().sampleRate_hz;

        const int points = engine.mapWidth() * engine.mapHeight();
        std::vector<float> naive(size_t(points), 0.0f);
        const int64_t naiveStart = platform::steadyTicks();
        naiveMap(engine.beamformer().delays(), engine.beamformer().correlator().ccf(),
                 naive.data());
        const double naive_ms = msSince(naiveStart);
        double scale = 0.0;
        double diff = 0.0;
        for (int p = 0; p < points; ++p) {
            scale = std::max(scale, std::fabs(double(naive[size_t(p)])));
            diff = std::max(diff, std::fabs(double(naive[size_t(p)]) - engine.map()[p]));
        }
        std::printf("%5d %5d %8d %10.2f %8.2f %8.2f %8.2f %9.1f %9.2f %10.1e %10.0f %8.0f\n",
                    config.mics, config.overlapDivisor, pool.threadCount(), perBlock,
                    1000.0 / perBlock, period_ms / perBlock, engine.gflops(), naive_ms,
                    naive_ms / perBlock, scale > 0.0 ? diff / scale : 0.0,
                    double(engine.bytes()) / 1048576.0, peakMemoryMb());
    }
    return 0;
}
