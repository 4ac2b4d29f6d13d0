// What the strip beside the headless pictures' map costs per picture (the
// decibel scale's bar, ticks and labels, and the caption in the pixel font),
// for the picture heights of common camera sizes:
//   build/release/bench/map_legend_bench
#include "app/mapview/map_legend.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;

void BM_MapLegend(benchmark::State& state) {
    const int height = int(state.range(0));
    std::vector<uint32_t> strip(size_t(app::kMapLegendWidth) * size_t(height));
    app::MapLegendPainter painter;
    app::MapLegend legend;
    legend.top_db = 96.5f;
    legend.bottom_db = 81.5f;
    legend.bandHigh_hz = 24000.0f;
    for (auto _ : state) {
        legend.time_s += 1.0 / 30.0;
        painter.paint(legend, {strip.data(), app::kMapLegendWidth, height, app::kMapLegendWidth});
        benchmark::DoNotOptimize(strip.data());
    }
}
BENCHMARK(BM_MapLegend)->Arg(360)->Arg(1080)->Arg(2160)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
