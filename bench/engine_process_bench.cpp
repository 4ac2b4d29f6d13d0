// processBlock plus the map rendering on a synthesised scene, per
// configuration, side by side in one run:
//   before: the reference paths (the 16-bit delta table streamed per map,
//           whole correlation rows transformed and compacted);
//   after:  the engine's default paths for the kernel set in force (the
//           direct map with AVX-512, the row changes otherwise; the lag
//           window with AVX2 or AVX-512), rendering as the program does:
//           the values published for the one-pass overlay, no bitmap.
// The two engines take the same blocks in turn, so both see the same load;
// each figure is the median over the timed blocks. Then, per stage, the
// median time of the spectra, the correlation both ways, the map four ways
// (the naive per-point, per-pair loop through the delay table, the table
// walk, the direct map of the chosen set, the row changes) and the
// rendering; the install time and the engine's
// memory for both paths. Run:
//   build/release/bench/engine_process_bench [blocks] [--simd sse|avx2|avx512]
// (--simd, like SONAVIREX_SIMD, forces the kernel set; see bench/README.md).

#include "bench/engine_bench_support.h"
#include "bench/simd_option.h"
#include "engine/beamformer/direct_map.h"
#include "engine/beamformer/row_change_map.h"
#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_renderer.h"
#include "platform/tick_clock.h"
#include "tools/scene/scene_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::engine;
using bench::loadAverage;
using bench::msSince;

struct Config {
    int mics;
    int overlapDivisor;
    int width = 384;
    int height = 216;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double medianOf(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const int64_t start = platform::steadyTicks();
        work();
        times.push_back(msSince(start));
    }
    return median(times);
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

EngineSettings referenceSettings(const Config& config) {
    EngineSettings settings;
    settings.frameSize = 4096;
    settings.overlapDivisor = config.overlapDivisor;
    settings.baseDistance_m = 3.0f;
    settings.grid = array::GridSize{config.width, config.height};
    return settings;
}

// One engine with its renderer; block() is processBlock plus the rendering.
struct Pipeline {
    Pipeline(WorkerPool& pool, MapPath map, CorrelationPath correlation)
        : engine(EngineHooks{.pool = &pool, .mapPath = map, .correlationPath = correlation}),
          renderer(state) {}

    bool install(const Config& config) {
        const int64_t start = platform::steadyTicks();
        const bool ok = engine.install(referenceSettings(config),
                                       array::defaultLayoutForMicCount(config.mics)->positions());
        install_ms = msSince(start);
        return ok;
    }

    double block(const SampleBlock& samples) {
        const int64_t start = platform::steadyTicks();
        engine.processBlock(samples);
        renderer.render(engine.map(), engine.mapWidth(), engine.mapHeight(),
                        engine.frame().mapRate_hz);
        return msSince(start);
    }

    AcousticEngine engine;
    RenderState state;
    MapRenderer renderer;
    double install_ms = 0.0;
};

struct Rendered {
    std::vector<std::vector<int32_t>> blocks;
    int warm = 0;
};

Rendered renderScene(const Config& config, int hop, int fftLength, int timed) {
    scene::SceneDescription scene;
    scene.mics = array::defaultLayoutForMicCount(config.mics)->positions();
    scene.sources = {{{0.8, 0.3, 3.0}, scene::noiseSignal(1)},
                     {{-0.9, -0.4, 3.0}, scene::noiseSignal(2, 0.1)}};
    scene.noiseLevel = 0.001;
    scene::SceneBlocks source(scene, hop);
    Rendered r;
    r.warm = fftLength / hop + 1;
    for (int i = 0; i < r.warm + timed; ++i) {
        const SampleBlock b = source.next();
        r.blocks.emplace_back(b.samples.begin(), b.samples.end());
    }
    return r;
}

struct Stages {
    double spectra = 0, wholeRows = 0, lagWindow = 0, naive = 0, table = 0, direct = 0, rows = 0;
    double lagWindowListOrder = 0;      // the lag window with the units in the pair list's order
    double renderTable = 0, render = 0; // decibels from the table / worked out
    double maxDifference = 0; // the engine's map against the table's, relative to its peak
    bool samePeak = true;
};

// Per stage, on the engines' own state after the timed blocks.
Stages timeStages(Pipeline& before, Pipeline& after, WorkerPool& pool, int runs) {
    Stages s;
    MicInput& input = const_cast<MicInput&>(after.engine.micInput());
    s.spectra = medianOf(runs, [&] { input.computeSpectra(&pool); });
    auto& beforeBf = const_cast<Beamformer&>(before.engine.beamformer());
    auto& afterBf = const_cast<Beamformer&>(after.engine.beamformer());
    for (int c = 0; c < input.channels(); ++c) {
        beforeBf.correlator().setInput(c, input.whitenedRe(c), input.whitenedIm(c));
        afterBf.correlator().setInput(c, input.whitenedRe(c), input.whitenedIm(c));
    }
    s.wholeRows = medianOf(runs, [&] { beforeBf.correlator().correlate(&pool); });
    // The lag window with the units in the pair list's order and in tiles
    // of microphones (the default), taking turns.
    {
        std::vector<double> listOrder;
        std::vector<double> tiles;
        for (int r = 0; r < runs; ++r) {
            for (const bool tiled : {false, true}) {
                afterBf.correlator().useTiledOrder(tiled);
                const int64_t start = platform::steadyTicks();
                afterBf.correlator().correlate(&pool);
                (tiled ? tiles : listOrder).push_back(msSince(start));
            }
        }
        s.lagWindowListOrder = median(listOrder);
        s.lagWindow = median(tiles);
    }
    // Both maps from the same correlations (the reference path's).
    const size_t ccfSize = size_t(beforeBf.delays().pairCount()) * beforeBf.delays().lagWindow();
    std::copy(beforeBf.correlator().ccf(), beforeBf.correlator().ccf() + ccfSize,
              afterBf.correlator().ccf());
    const int points = beforeBf.width() * beforeBf.height();
    std::vector<float> naive(static_cast<size_t>(points));
    s.naive = medianOf(std::max(1, runs / 3), [&] {
        naiveMap(beforeBf.delays(), beforeBf.correlator().ccf(), naive.data());
    });
    s.table = medianOf(runs, [&] { beforeBf.runMap(&pool); });
    // The direct map of the chosen set and the row changes side by side; the
    // engine runs one of them (MapPath::Fastest, chosen at install).
    std::vector<float> other(static_cast<size_t>(points));
    DirectMap direct;
    RowChangeMap rows;
    direct.build(afterBf.delays(), pool.threadCount());
    rows.build(afterBf.delays(), &pool);
    for (int i = 0; i < runs; ++i) {
        s.direct +=
            medianOf(1, [&] { direct.run(afterBf.correlator().ccf(), other.data(), &pool); });
        s.rows += medianOf(1, [&] { rows.run(afterBf.correlator().ccf(), other.data(), &pool); });
    }
    s.direct /= runs;
    s.rows /= runs;
    afterBf.runMap(&pool);
    float largest = 0.0f;
    int peakTable = 0;
    int peakDirect = 0;
    for (int p = 0; p < points; ++p) {
        largest = std::max(largest, std::fabs(beforeBf.map()[p]));
        s.maxDifference =
            std::max(s.maxDifference, double(std::fabs(beforeBf.map()[p] - afterBf.map()[p])));
        peakTable = beforeBf.map()[p] > beforeBf.map()[peakTable] ? p : peakTable;
        peakDirect = afterBf.map()[p] > afterBf.map()[peakDirect] ? p : peakDirect;
    }
    s.maxDifference /= std::max(largest, 1e-30f);
    s.samePeak = peakTable == peakDirect;
    // The same map's bitmap both ways, in turns (the bitmap the map-only
    // picture still draws).
    after.renderer.drawBitmap(true);
    std::vector<double> renderTable;
    std::vector<double> render;
    for (int i = 0; i < runs; ++i) {
        for (const bool table : {true, false}) {
            after.renderer.useDecibelTable(table || !MapRenderer::computesDecibels());
            const int64_t start = platform::steadyTicks();
            after.renderer.render(afterBf.map(), afterBf.width(), afterBf.height(), 11.7);
            (table ? renderTable : render).push_back(msSince(start));
        }
    }
    after.renderer.useDecibelTable(!MapRenderer::computesDecibels());
    after.renderer.drawBitmap(false);
    s.renderTable = median(renderTable);
    s.render = median(render);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::takeSimdOption(argc, argv)) {
        return 2;
    }
    const int timed = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    WorkerPool pool;
    pool.create(threads);
    const Config configs[] = {{64, 1}, {48, 1}, {32, 1},          {16, 1},
                              {64, 4}, {32, 4}, {64, 1, 640, 360}};
    bench::printSimdLine();
    std::printf("48 kHz, frame 4096, grid 384x216 (unless named), 3 m, HiRes 1, %d threads; "
                "medians of %d blocks (processBlock + rendering)\n",
                pool.threadCount(), timed);
    std::printf("after: map %s (the path of each row at its end), correlation %s\n",
                mapPathName(fastestMapPath()),
                fastestCorrelationPath() == CorrelationPath::LagWindow ? "lag window"
                                                                       : "whole rows");
    std::printf("load average at start: %s\n\n", loadAverage().c_str());
    std::printf("%5s %5s | %9s %9s | %7s %7s | %7s | %10s %10s | %9s %9s | %s\n", "mics", "ODBF",
                "before ms", "after ms", "RT bef", "RT aft", "speedup", "install bf", "install af",
                "MB before", "MB after", "map after");
    std::vector<std::pair<Config, Stages>> stages;
    for (const Config& config : configs) {
        Pipeline before(pool, MapPath::Table, CorrelationPath::WholeRows);
        before.renderer.useDecibelTable(true);
        Pipeline after(pool, MapPath::Fastest, fastestCorrelationPath());
        // The program lays the published values over its pictures in one
        // pass: per map the engine thread renders no bitmap any more.
        after.renderer.drawBitmap(false);
        if (!before.install(config) || !after.install(config)) {
            std::printf("%5d %5d: install failed\n", config.mics, config.overlapDivisor);
            continue;
        }
        const FrameQuantities& frame = after.engine.frame();
        const Rendered r = renderScene(config, frame.hop, frame.fftLength, timed);
        for (int i = 0; i < r.warm; ++i) {
            const SampleBlock b{r.blocks[size_t(i)], config.mics};
            before.block(b);
            after.block(b);
        }
        std::vector<double> beforeMs;
        std::vector<double> afterMs;
        for (int i = r.warm; i < r.warm + timed; ++i) {
            const SampleBlock b{r.blocks[size_t(i)], config.mics};
            beforeMs.push_back(before.block(b));
            afterMs.push_back(after.block(b));
        }
        const double period_ms = 1000.0 * frame.hop / frame.sampleRate_hz;
        const double b = median(beforeMs);
        const double a = median(afterMs);
        std::printf("%5d %5d | %9.2f %9.2f | %7.2f %7.2f | %6.1fx | %10.0f %10.0f | %9.0f %9.1f"
                    " | %s%s\n",
                    config.mics, config.overlapDivisor, b, a, period_ms / b, period_ms / a, b / a,
                    before.install_ms, after.install_ms, double(before.engine.bytes()) / 1048576.0,
                    double(after.engine.bytes()) / 1048576.0,
                    mapPathName(after.engine.beamformer().mapPath()),
                    config.width != 384 ? (" grid " + std::to_string(config.width) + "x" +
                                           std::to_string(config.height))
                                              .c_str()
                                        : "");
        std::fflush(stdout);
        if (config.overlapDivisor == 1 && config.width == 384) {
            stages.emplace_back(config, timeStages(before, after, pool, 9));
        }
    }
    std::printf("\nper stage, median ms (%d threads; the naive map on one; map direct and map "
                "rows: means, taking turns):\n",
                pool.threadCount());
    std::printf(
        "%5s | %7s | %10s %10s | %9s %9s %9s %9s | %9s %7s | %9s %9s %9s | %10s %5s | %9s\n",
        "mics", "spectra", "corr rows", "corr lags", "map naive", "map table", "map direct",
        "map rows", "render tb", "render", "direct/tb", "rows/tb", "rows/dir", "map diff", "peak",
        "lags list");
    for (const auto& [config, s] : stages) {
        std::printf("%5d | %7.2f | %10.2f %10.2f | %9.1f %9.2f %9.2f %9.2f | %9.2f %7.2f | %8.1fx "
                    "%8.1fx %8.2fx | %10.1e %5s | %9.2f\n",
                    config.mics, s.spectra, s.wholeRows, s.lagWindow, s.naive, s.table, s.direct,
                    s.rows, s.renderTable, s.render, s.table / s.direct, s.table / s.rows,
                    s.direct / s.rows, s.maxDifference, s.samePeak ? "same" : "DIFF",
                    s.lagWindowListOrder);
    }
    std::printf("\nload average at end: %s\n", loadAverage().c_str());
    return 0;
}
