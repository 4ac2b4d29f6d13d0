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
#include "engine/render/published_map.h"
#include "engine/simd/image_kernels.h"
#include "engine/simd/vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <time.h>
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

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// This thread's processor time in ms: on a machine shared with other work
// it counts only the time this harness ran.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double medianMs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The scene map over a 1280x720 camera picture, with the renderers of both
// ways: "before" draws the bitmap, "after" only the values.
struct SideBySide {
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    SideBySide()
        : map(sceneMap()), bgr(size_t(kWidth) * kHeight * 3), pixels(size_t(kWidth) * kHeight),
          before(beforeState), after(afterState) {
        for (size_t i = 0; i < bgr.size(); ++i) {
            bgr[i] = uint8_t((i * 7) >> 4);
        }
        after.drawBitmap(false);
    }
    PixelSurface target() { return {pixels.data(), kWidth, kHeight, kWidth}; }
    CameraPicture camera() const { return {bgr.data(), kWidth, kHeight}; }

    std::vector<float> map;
    std::vector<uint8_t> bgr;
    std::vector<uint32_t> pixels;
    RenderState beforeState;
    RenderState afterState;
    MapRenderer before;
    MapRenderer after;
};

// One map over a 1280x720 camera picture, what the window shows per map, the
// two ways taking turns on the same map and picture:
//   before: MapRenderer::render draws the 1152x648 bitmap (one pass), then
//           composeOverlay stretches that bitmap over the picture;
//   after:  MapRenderer::render without the bitmap (window, persistence),
//           then composeOverlay from the values (MapOverlayPass: colour,
//           stretch and blend in one pass at the output's resolution).
// Both columns include the camera picture's conversion to pixels (`picture`
// alone is printed too). Key black (α 255) and additive (α 128).
void mapOverVideoSideBySide() {
    constexpr int kRounds = 60;
    constexpr int kBand = 24;
    SideBySide scene;
    const std::vector<float>& map = scene.map;
    const PixelSurface target = scene.target();
    const CameraPicture camera = scene.camera();
    MapRenderer& before = scene.before;
    MapRenderer& after = scene.after;
    MapOverlayPass pass;
    MapOverlayPass secondPass;
    std::printf("map 384x216 over a 1280x720 picture, medians of %d, thread processor ms, load "
                "average %s\n",
                kRounds, loadAverage().c_str());
    std::printf("%-10s %10s %10s %10s %8s %10s %10s %10s\n", "mode", "picture", "before ms",
                "after ms", "speedup", "pass tb", "pass", "2 workers");
    for (const int alpha : {255, 128}) {
        std::vector<double> pictureOnly;
        std::vector<double> beforeMs;
        std::vector<double> afterMs;
        std::vector<double> passTable;
        std::vector<double> passWorkedOut;
        std::vector<double> twoBands;
        for (int round = 0; round < kRounds; ++round) {
            double start = threadMs();
            composeOverlay(camera, MapPicture{}, alpha, {}, target);
            pictureOnly.push_back(threadMs() - start);
            start = threadMs();
            before.render(map.data(), 384, 216, 11.7);
            before.bitmap().read([&](const uint32_t* bitmap, int w, int h) {
                composeOverlay(camera, MapPicture{bitmap, w, h}, alpha, {}, target);
            });
            beforeMs.push_back(threadMs() - start);
            benchmark::DoNotOptimize(scene.pixels.data());
            start = threadMs();
            after.render(map.data(), 384, 216, 11.7);
            composeOverlay(camera, after.values(), alpha, {}, target, pass);
            afterMs.push_back(threadMs() - start);
            benchmark::DoNotOptimize(scene.pixels.data());
            // The composition in bands of 24 rows, alternately counted to two
            // workers, all run on this thread: the busier worker's sum is
            // what two workers taking bands in turn would need.
            {
                const MapValues values = after.values();
                double worker[2] = {0.0, 0.0};
                for (int b = 0; b * kBand < SideBySide::kHeight; ++b) {
                    const double bandStart = threadMs();
                    composeOverlay(camera, values, alpha, {}, target,
                                   b % 2 == 0 ? pass : secondPass, b * kBand,
                                   std::min((b + 1) * kBand, SideBySide::kHeight));
                    worker[b % 2] += threadMs() - bandStart;
                }
                twoBands.push_back(std::max(worker[0], worker[1]));
            }
            MapValues values = after.values();
            for (const bool table : {true, false}) {
                values.colouring.decibels = fastLogTable();
                pass.workOutDecibels(!table);
                start = threadMs();
                pass.blend(values, target,
                           OverlayRect{0, 0, SideBySide::kWidth, SideBySide::kHeight},
                           overlayMode(alpha, true), alpha);
                (table ? passTable : passWorkedOut).push_back(threadMs() - start);
            }
            pass.workOutDecibels(sonavirex::Asm_x64::simdLevel() !=
                                 sonavirex::Asm_x64::SimdLevel::Sse);
        }
        const double b = medianMs(beforeMs);
        const double a = medianMs(afterMs);
        std::printf("%-10s %10.3f %10.3f %10.3f %8.2f %10.3f %10.3f %10.3f\n",
                    alpha == 255 ? "key black" : "additive", medianMs(pictureOnly), b, a, b / a,
                    medianMs(passTable), medianMs(passWorkedOut), medianMs(twoBands));
    }
    std::printf("\n");
}

// What the program runs per composed picture, both ways taking turns on the
// same map and picture: the engine thread's part (render, and hand the map
// over under its lock) and the window thread's (copy the map out under the
// same lock, then compose over the camera picture, as OverlayFrame does):
//   before: the 1152x648 bitmap rendered, copied out, stretched and blended;
//   after:  the values published, copied out and laid over in one pass.
// The camera picture's copy is the same both ways and left out.
void windowPictureSideBySide() {
    constexpr int kRounds = 60;
    SideBySide scene;
    const PixelSurface target = scene.target();
    const CameraPicture camera = scene.camera();
    MapRenderer& before = scene.before;
    MapRenderer& after = scene.after;
    std::vector<uint32_t> bitmapCopy;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    MapValuesCopy valuesCopy;
    MapOverlayPass pass;
    std::printf("per composed picture (map 384x216 over 1280x720): engine thread + window thread, "
                "medians of %d, thread processor ms, load average %s\n",
                kRounds, loadAverage().c_str());
    std::printf("%-10s %10s %10s %10s %10s %10s %10s %8s\n", "mode", "eng before", "win before",
                "eng after", "win after", "before ms", "after ms", "speedup");
    for (const int alpha : {255, 128}) {
        std::vector<double> engineBefore;
        std::vector<double> windowBefore;
        std::vector<double> engineAfter;
        std::vector<double> windowAfter;
        std::vector<double> beforeMs;
        std::vector<double> afterMs;
        for (int round = 0; round < kRounds; ++round) {
            double start = threadMs();
            before.render(scene.map.data(), 384, 216, 11.7);
            const double engineB = threadMs() - start;
            start = threadMs();
            before.bitmap().read([&](const uint32_t* bitmap, int w, int h) {
                bitmapCopy.assign(bitmap, bitmap + size_t(w) * size_t(h));
                bitmapWidth = w;
                bitmapHeight = h;
            });
            composeOverlay(camera, MapPicture{bitmapCopy.data(), bitmapWidth, bitmapHeight}, alpha,
                           {}, target);
            const double windowB = threadMs() - start;
            benchmark::DoNotOptimize(scene.pixels.data());
            start = threadMs();
            after.render(scene.map.data(), 384, 216, 11.7);
            const double engineA = threadMs() - start;
            start = threadMs();
            after.published().copyTo(valuesCopy);
            composeOverlay(camera, valuesCopy.values(), alpha, {}, target, pass);
            const double windowA = threadMs() - start;
            benchmark::DoNotOptimize(scene.pixels.data());
            engineBefore.push_back(engineB);
            windowBefore.push_back(windowB);
            engineAfter.push_back(engineA);
            windowAfter.push_back(windowA);
            beforeMs.push_back(engineB + windowB);
            afterMs.push_back(engineA + windowA);
        }
        const double b = medianMs(beforeMs);
        const double a = medianMs(afterMs);
        std::printf("%-10s %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f\n",
                    alpha == 255 ? "key black" : "additive", medianMs(engineBefore),
                    medianMs(windowBefore), medianMs(engineAfter), medianMs(windowAfter), b, a,
                    b / a);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (!sonavirex::bench::takeSimdOption(argc, argv)) {
        return 2;
    }
    sonavirex::bench::printSimdLine();
    mapOverVideoSideBySide();
    windowPictureSideBySide();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
