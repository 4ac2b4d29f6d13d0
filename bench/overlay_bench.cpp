// What one overlay picture costs, and how long the map bitmap's lock is held
// for it: the lock now covers only the copy of the bitmap, where it used to
// cover the whole stretch and blend. Run side by side:
//   build/release/bench/render_bench
// Arguments: the camera picture's width and height; the map is the 384x216
// grid's 1152x648 bitmap. BM_MapPicture times the map's rendering (what the
// engine thread does per map) the previous way, in two steps (enlarge into a
// float image, then clamp, decibels and palette per pixel), beside the one
// pass; --simd picks the one pass's form.
#include "bench/simd_option.h"
#include "engine/render/fast_log_table.h"
#include "engine/render/map_renderer.h"
#include "engine/render/overlay_composer.h"
#include "engine/render/palette.h"
#include "engine/simd/image_kernels.h"
#include "engine/simd/vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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

// A 384x216 map with a broad peak and a second source, about 40 dB deep.
std::vector<float> sceneMap() {
    std::vector<float> map(384 * 216);
    for (int y = 0; y < 216; ++y) {
        for (int x = 0; x < 384; ++x) {
            const float a = std::hypot(float(x - 250), float(y - 80)) / 40.0f;
            const float b = std::hypot(float(x - 90), float(y - 150)) / 25.0f;
            map[size_t(y) * 384 + size_t(x)] =
                1e9f * std::exp(-a * a) + 1e8f * std::exp(-b * b) + 1e5f;
        }
    }
    return map;
}

// The previous rendering's colour steps, kept here as the "before".
void twoStepPicture(const float* map, float* enlarged, uint32_t* pixels, const Palette& palette,
                    float bottom, float top) {
    using namespace sonavirex;
    Asm_x64::expand_and_smoot_image_3x3_x64(map, 384, 216, enlarged);
    const int count = 9 * 384 * 216;
    const Asm_x64::ClampBounds bounds = Asm_x64::clampBounds(0.0f, kFastLogMaxValue);
    Asm_x64::VectorCheckOverflow64(enlarged, count, &bounds);
    const float scale = 65535.0f / (top - bottom + 0.001f);
    const float* table = fastLogTable();
    for (int i = 0; i < count; ++i) {
        const float position = (fastDecibels(table, enlarged[i]) - bottom) * scale;
        pixels[i] = !(position >= 1.0f)    ? 0
                    : position >= 65536.0f ? palette[65535]
                                           : palette[size_t(position)];
    }
}

// arg 0: the two steps; 1: MapRenderer::render reading the decibel table;
// 2: MapRenderer::render working the decibels out (what AVX-512 runs).
void BM_MapPicture(benchmark::State& state) {
    const std::vector<float> map = sceneMap();
    if (state.range(0) == 0) {
        auto palette = std::make_unique<Palette>();
        fillPalette(*palette, false);
        std::vector<float> enlarged(9 * map.size(), 0.0f);
        std::vector<uint32_t> pixels(9 * map.size());
        for (auto _ : state) {
            twoStepPicture(map.data(), enlarged.data(), pixels.data(), *palette, 60.0f, 90.0f);
            benchmark::DoNotOptimize(pixels.data());
        }
        return;
    }
    RenderState renderState;
    MapRenderer renderer(renderState);
    renderer.useDecibelTable(state.range(0) == 1);
    for (auto _ : state) {
        renderer.render(map.data(), 384, 216, 11.7);
        benchmark::DoNotOptimize(renderer.bitmap());
    }
}
BENCHMARK(BM_MapPicture)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
