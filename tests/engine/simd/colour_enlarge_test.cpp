// The one-pass picture against the two steps it replaces (the reference
// enlargement into a zeroed float image, then the clamp, decibel table and
// palette per pixel), and every vector form against the plain one: widths
// around every vector width, random maps with values below zero, above the
// table's range and NaN, and windows that put pixels below, inside and above
// the palette. Each case runs with the decibel table and with the decibels
// worked out (no table).

#include "colour_test_tables.h"
#include "engine/simd/colour_enlarge.h"
#include "engine/simd/decibel_log.h"
#include "engine/simd/image_kernels.h"
#include "engine/simd/scalar_clamp.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

constexpr float kMaxValue = 1e8f;

const test::ColourTables& tables() {
    static const test::ColourTables t(3, 0xffffffu);
    return t;
}

// The two steps: enlargement, then colour per pixel.
std::vector<uint32_t> twoSteps(const ColourEnlargeBlock& b) {
    const size_t count = size_t(b.width) * size_t(b.height) * 9;
    std::vector<float> enlarged(count, 0.0f);
    reference::expand_and_smoot_image_3x3_x64(b.map, b.width, b.height, enlarged.data());
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        const float v = clampLikeSse(enlarged[i], 0.0f, b.maxValue);
        const float decibels = b.decibels != nullptr ? b.decibels[size_t(v * 0.01f)]
                                                     : decibelsOfIndex(int32_t(v * 0.01f));
        const float position = (decibels - b.bottom) * b.scale;
        if (!(position >= 1.0f)) {
            pixels[i] = 0;
        } else if (position >= 65536.0f) {
            pixels[i] = b.palette[65535];
        } else {
            pixels[i] = b.palette[size_t(position)];
        }
    }
    return pixels;
}

std::vector<std::pair<ColourEnlargeRoutine, std::string>> forms() {
    std::vector<std::pair<ColourEnlargeRoutine, std::string>> all{{&colourEnlargePlain, "plain"},
                                                                  {&colourEnlargeSse, "sse"}};
    if (cpuHasAvx2()) {
        all.emplace_back(&avx2::colourEnlarge, "avx2");
    }
    if (cpuHasAvx512()) {
        all.emplace_back(&avx512::colourEnlarge, "avx512");
    }
    return all;
}

struct Window {
    float bottom;
    float top;
};

TEST(ColourEnlarge, EveryFormGivesTheTwoStepsPixels) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> exponent(-2.0f, 9.0f);
    std::uniform_int_distribution<int> odd(0, 39);
    // Windows: the usual 30 dB under a loud peak, a narrow one (most pixels
    // past either end), one whose bottom is the least the renderer allows.
    const Window windows[] = {{50.0f, 80.0f}, {60.0f, 60.5f}, {0.1f, 30.1f}};
    std::vector<std::pair<Window, const float*>> cases;
    for (const Window& w : windows) {
        cases.emplace_back(w, tables().decibels.data());
        cases.emplace_back(w, nullptr);
    }
    std::vector<int> widths;
    for (int w = 1; w <= 35; ++w) {
        widths.push_back(w); // 4k .. 4k+3, 8k .. 8k+7, 16k .. 16k+15 and beyond
    }
    widths.push_back(64);
    widths.push_back(129);
    for (int width : widths) {
        for (int height : {1, 2, 3, 5}) {
            std::vector<float> map(size_t(width) * size_t(height));
            for (float& v : map) {
                const int kind = odd(random);
                v = kind == 0   ? NAN
                    : kind == 1 ? -std::pow(10.0f, exponent(random))
                    : kind == 2 ? 0.0f
                                : std::pow(10.0f, exponent(random));
            }
            for (const auto& [w, decibels] : cases) {
                const size_t count = map.size() * 9;
                ColourEnlargeBlock block = tables().colouring(w.bottom, w.top, decibels, kMaxValue);
                block.map = map.data();
                block.width = width;
                block.height = height;
                const std::vector<uint32_t> expected = twoSteps(block);
                for (const auto& [form, name] : forms()) {
                    std::vector<uint32_t> pixels(count, 0xdeadbeefu);
                    block.pixels = pixels.data();
                    form(&block);
                    for (size_t i = 0; i < count; ++i) {
                        ASSERT_EQ(pixels[i], expected[i])
                            << name << (decibels != nullptr ? " (table)" : " (worked out)") << ": "
                            << width << "x" << height << ", window " << w.bottom << ".." << w.top
                            << ", pixel " << i % (3 * size_t(width)) << ", "
                            << i / (3 * size_t(width));
                    }
                }
            }
        }
    }
}

TEST(ColourEnlarge, ConstantMapIsOneColourInsideAndBlankAtTheEdges) {
    const int width = 21;
    const int height = 4;
    // About 60 dB, halfway between two table entries: the blends, within
    // float rounding of it, all read the same entry.
    const std::vector<float> map(size_t(width) * height, 1000050.0f);
    for (const auto& [form, name] : forms()) {
        for (const float* decibels :
             {tables().decibels.data(), static_cast<const float*>(nullptr)}) {
            std::vector<uint32_t> pixels(size_t(width) * height * 9, 0xdeadbeefu);
            const ColourEnlargeBlock block{map.data(),
                                           width,
                                           height,
                                           decibels,
                                           tables().palette.data(),
                                           kMaxValue,
                                           40.0f,
                                           65535.0f / (30.0f + 0.001f),
                                           pixels.data()};
            form(&block);
            const uint32_t inside = pixels[0];
            EXPECT_NE(inside, 0u) << name;
            for (int r = 0; r < 3 * height; ++r) {
                for (int c = 0; c < 3 * width; ++c) {
                    const bool edge = r >= 3 * (height - 1) || c >= 3 * (width - 1);
                    ASSERT_EQ(pixels[size_t(r) * 3 * width + size_t(c)], edge ? 0u : inside)
                        << name << " at " << c << ", " << r;
                }
            }
        }
    }
}

TEST(ColourEnlarge, SelectionFollowsTheKernelSet) {
    EXPECT_EQ(colourEnlargeFor(SimdLevel::Sse), &colourEnlargeSse);
    EXPECT_EQ(colourEnlargeFor(SimdLevel::Avx2), &avx2::colourEnlarge);
    EXPECT_EQ(colourEnlargeFor(SimdLevel::Avx512), &avx512::colourEnlarge);
}

} // namespace
} // namespace sonavirex::Asm_x64
