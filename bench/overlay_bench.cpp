// What one overlay picture costs, and how long the map bitmap's lock is held
// for it: the lock now covers only the copy of the bitmap, where it used to
// cover the whole stretch and blend. Run side by side:
//   build/release/bench/render_bench
// Arguments: the camera picture's width and height; the map is the 384x216
// grid's 1152x648 bitmap.
#include "engine/render/overlay_composer.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex::engine;

constexpr int kMapWidth = 1152;
constexpr int kMapHeight = 648;

// Half the map coloured, the rest no colour, as a typical map looks.
std::vector<uint32_t> halfColouredMap() {
    std::vector<uint32_t> map(size_t(kMapWidth) * kMapHeight, 0);
    for (size_t i = 0; i < map.size(); i += 2) {
        map[i] = 0x00ff8000u;
    }
    return map;
}

void BM_MapBitmapCopy(benchmark::State& state) {
    const std::vector<uint32_t> map = halfColouredMap();
    std::vector<uint32_t> copy;
    for (auto _ : state) {
        copy.assign(map.begin(), map.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_MapBitmapCopy);

void BM_StretchAndBlend(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<uint32_t> map = halfColouredMap();
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xff404040u);
    for (auto _ : state) {
        blendMapOverlay(map.data(), kMapWidth, kMapHeight,
                        PixelSurface{pixels.data(), width, height, width},
                        OverlayRect{0, 0, width, height}, OverlayMode::KeyBlack, 255);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_StretchAndBlend)->Args({640, 360})->Args({1920, 1080});

void BM_ComposeOverlay(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<uint32_t> map = halfColouredMap();
    const std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3, 0x40);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (auto _ : state) {
        composeOverlay(CameraPicture{bgr.data(), width, height},
                       MapPicture{map.data(), kMapWidth, kMapHeight}, 255, {},
                       PixelSurface{pixels.data(), width, height, width});
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ComposeOverlay)->Args({640, 360})->Args({1920, 1080});

} // namespace
