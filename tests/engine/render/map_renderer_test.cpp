// Map rendering: decibel table, palette, the decibel window (Max, Auto,
// fixed), persistence and peak hold, and the clamps that keep every table
// index in range.

#include "engine/render/fast_log_table.h"
#include "engine/render/map_renderer.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Each map point is drawn as a 3 x 3 block, so this 16 x 9 grid gives a 48 x 27 bitmap, just as
// the 32 x 18 grid further down gives 96 x 54.
constexpr int kWidth = 16;
constexpr int kHeight = 9;
constexpr uint32_t kRed = 0xff0000;

// Copies the pixels inside the read callback so that the test can inspect them after the callback
// returns; width and height are multiplied as size_t.
std::vector<uint32_t> pixelsOf(const MapRenderer& renderer) {
    std::vector<uint32_t> out;
    renderer.bitmap().read([&](const uint32_t* pixels, int width, int height) {
        out.assign(pixels, pixels + size_t(width) * size_t(height));
    });
    return out;
}

// Pixel (3x, 3y) of the bitmap shows map point (x, y) exactly.
uint32_t pixelAt(const std::vector<uint32_t>& pixels, int x, int y) {
    // A bitmap row holds 3 * kWidth = 48 pixels, so map point (5, 4) lands at index 12 * 48 + 15 =
    // 591.
    return pixels[size_t(3 * y) * (3 * kWidth) + size_t(3 * x)];
}

// A map at 10^6 (60 dB) everywhere but a peak of 10^8 (80 dB) at (5, 4) and
// a point at 10^7.5 (75 dB) at (10, 4).
std::vector<float> peakedMap() {
    // 1e6 reads 60 dB, which is 20 dB below the peak and 15 dB below the 75 dB point.
    std::vector<float> map(kWidth * kHeight, 1e6f);
    map[4 * kWidth + 5] = 1e8f;
    map[4 * kWidth + 10] = 3.1622776e7f;
    return map;
}

// fastLogTable() and fastDecibels() are checked against ten times log10, with inputs at 10^8 and
// above reading 80 dB and inputs at or below zero reading 0.
TEST(FastLogTable, ReadsTenLogTenAboveOneHundred) {
    const float* table = fastLogTable();
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_FLOAT_EQ(table[1], 20.0f);
    EXPECT_FLOAT_EQ(fastDecibels(table, 1e8f), 80.0f);
    // An arbitrary value between table points must land within 0.05 dB of the exact logarithm.
    EXPECT_NEAR(fastDecibels(table, 12345.0f), 10.0f * std::log10(12345.0f), 0.05f);
    EXPECT_FLOAT_EQ(fastDecibels(table, 1e9f), 80.0f); // clamped to 10^8
    EXPECT_EQ(fastDecibels(table, -5.0f), 0.0f);
}

TEST(Palette, RedAtTheTopBlueAtTheBottomAndVioletInColourMode) {
    Palette palette;
    fillPalette(palette, false);
    EXPECT_EQ(palette[0], 0u);
    EXPECT_EQ(palette[65535], kRed);
    EXPECT_EQ(palette[32768] & 0x00ff00, 0x00ff00u); // green in the middle
    EXPECT_EQ(palette[1], 0x0000ffu);                // blue at the bottom
    // Every entry leaves its top byte zero, so the palette carries no alpha of its own.
    for (uint32_t entry : palette) {
        ASSERT_EQ(entry >> 24, 0u);
    }
    Palette violet;
    fillPalette(violet, true);
    EXPECT_EQ(violet[1], 0xfe00ffu); // red faded in over the bottom 5 %
    EXPECT_EQ(violet[65535], kRed);
    // Entry 20000 is about 30 % of the way up, above the faded bottom 5 %, so both modes must
    // agree there.
    EXPECT_EQ(violet[20000], palette[20000]);
}

TEST(MapRenderer, ConstantMapIsFullyTransparent) {
    RenderState state;
    MapRenderer renderer(state);
    std::vector<float> map(kWidth * kHeight, 5e6f);
    // The last argument is the map rate. It is used by persistence, which has not been set here.
    ASSERT_TRUE(renderer.render(map.data(), kWidth, kHeight, 11.72));
    for (uint32_t pixel : pixelsOf(renderer)) {
        ASSERT_EQ(pixel, 0u);
    }
}

TEST(MapRenderer, MaxWithFifteenDecibelsShowsThePeakRedAndHidesTheFloor) {
    RenderState state;
    // This runs in the default Max mode, so the top follows the peak: the window runs from 80 down
    // to 80 − 15 = 65 dB.
    state.setRange(15.0f);
    MapRenderer renderer(state);
    const auto map = peakedMap();
    ASSERT_TRUE(renderer.render(map.data(), kWidth, kHeight, 11.72));
    const auto pixels = pixelsOf(renderer);
    EXPECT_EQ(pixelAt(pixels, 5, 4), kRed);
    // The 75 dB point lies inside the 65–80 window but below its top.
    EXPECT_NE(pixelAt(pixels, 10, 4), 0u); // 5 dB down: coloured, not red
    EXPECT_NE(pixelAt(pixels, 10, 4), kRed);
    EXPECT_EQ(pixelAt(pixels, 0, 0), 0u); // 20 dB down: transparent
    EXPECT_FLOAT_EQ(state.shownTop_db.load(), 80.0f);
    EXPECT_FLOAT_EQ(state.shownBottom_db.load(), 65.0f);
    EXPECT_FLOAT_EQ(state.lastPeak.load(), 1e8f);
    EXPECT_TRUE(state.scaleChanged.load());
}

TEST(MapRenderer, FixedWindowKeepsTheUsersTop) {
    RenderState state;
    // With followMax off, the window is fixed at 100 down to 70 dB, so the 80 dB peak is coloured
    // but stays below the red top.
    state.followMax.store(false);
    state.setTop(100.0f);
    state.setRange(30.0f);
    MapRenderer renderer(state);
    const auto map = peakedMap();
    renderer.render(map.data(), kWidth, kHeight, 11.72);
    EXPECT_FLOAT_EQ(state.shownTop_db.load(), 100.0f);
    EXPECT_EQ(pixelAt(pixelsOf(renderer), 0, 0), 0u); // 60 dB is below 70
    EXPECT_NE(pixelAt(pixelsOf(renderer), 5, 4), kRed);
}

TEST(MapRenderer, AutoHeldOnAFallingLevelKeepsTheHighestTopAndReleaseKeepsIt) {
    RenderState state;
    MapRenderer renderer(state);
    state.pressAuto();
    float peak = 1e8f;
    // The peak falls by 0.8 per frame, about 0.97 dB each time, which is roughly 28 dB after 30
    // frames; while Auto is held, the top must stay at the first frame's 80 dB.
    for (int frame = 0; frame < 30; ++frame, peak *= 0.8f) {
        std::vector<float> map(kWidth * kHeight, peak / 1000.0f);
        map[0] = peak;
        renderer.render(map.data(), kWidth, kHeight, 11.72);
        ASSERT_FLOAT_EQ(state.shownTop_db.load(), 80.0f) << frame;
    }
    // After release, a 40 dB frame (a peak of 10^4) still shows the 80 dB top that the hold
    // reached.
    state.releaseAuto();
    std::vector<float> quiet(kWidth * kHeight, 10.0f);
    quiet[0] = 1e4f;
    renderer.render(quiet.data(), kWidth, kHeight, 11.72);
    EXPECT_FLOAT_EQ(state.shownTop_db.load(), 80.0f);
}

TEST(MapRenderer, AutoPressColoursTheFirstFrameWithThePreviousTop) {
    RenderState state;
    state.followMax.store(false);
    // Before Auto is pressed, the top is fixed at 180 dB. The first frame is coloured against it,
    // so the 80 dB peak falls below the window and shows no colour.
    state.setTop(180.0f);
    MapRenderer renderer(state);
    state.pressAuto();
    const auto map = peakedMap();
    renderer.render(map.data(), kWidth, kHeight, 11.72);
    EXPECT_EQ(pixelAt(pixelsOf(renderer), 5, 4), 0u); // coloured against 180 dB
    EXPECT_FLOAT_EQ(state.top_db.load(), 80.0f);      // then the top moved
    // The second frame uses the 80 dB top that Auto set, so the peak becomes red.
    renderer.render(map.data(), kWidth, kHeight, 11.72);
    EXPECT_EQ(pixelAt(pixelsOf(renderer), 5, 4), kRed);
}

TEST(MapRenderer, PersistenceSmoothsWithAlphaOfOneOverIntervalTimesMapRate) {
    RenderState state;
    MapRenderer renderer(state);
    // At 1 s and 11.72 maps per second, alpha is 1 / (1 × 11.72). The first frame is taken as it
    // is, and the second moves 8.53 % of the way from 1000 toward 2000, giving about 1085.3.
    state.setPersistence(1.0f);
    std::vector<float> first(kWidth * kHeight, 1000.0f);
    std::vector<float> second(kWidth * kHeight, 2000.0f);
    renderer.render(first.data(), kWidth, kHeight, 11.72);
    renderer.render(second.data(), kWidth, kHeight, 11.72);
    const double alpha = 1.0 / 11.72; // about 0.0853
    EXPECT_NEAR(renderer.usedMap()[7], 1000.0 + 1000.0 * alpha, 0.05);

    // Shorter than one map period: off.
    state.setPersistence(0.05f);
    renderer.render(first.data(), kWidth, kHeight, 11.72);
    renderer.render(second.data(), kWidth, kHeight, 11.72);
    EXPECT_FLOAT_EQ(renderer.usedMap()[7], 2000.0f);
}

TEST(MapRenderer, PeakHoldKeepsTheRunningMaximumUntilReleased) {
    RenderState state;
    MapRenderer renderer(state);
    // While hold is on, each point keeps its running maximum. Once hold is off, the next frame
    // shows the incoming map again.
    state.setPeakHold(true);
    std::vector<float> loud(kWidth * kHeight, 5000.0f);
    std::vector<float> quiet(kWidth * kHeight, 100.0f);
    renderer.render(loud.data(), kWidth, kHeight, 11.72);
    renderer.render(quiet.data(), kWidth, kHeight, 11.72);
    EXPECT_FLOAT_EQ(renderer.usedMap()[3], 5000.0f);
    state.setPeakHold(false);
    renderer.render(quiet.data(), kWidth, kHeight, 11.72);
    EXPECT_FLOAT_EQ(renderer.usedMap()[3], 100.0f);
}

TEST(MapRenderer, HugeNegativeAndNonFiniteValuesAreClampedNotCrashed) {
    RenderState state;
    MapRenderer renderer(state);
    std::vector<float> map(kWidth * kHeight, 1e6f);
    // These inputs are over the 80 dB read limit, hugely negative, infinite, NaN and 1e30. Every
    // used value must come out finite and non-negative, and the peak must stay within kHugeLimit.
    map[0] = 1e9f;
    map[1] = -1e12f;
    map[2] = std::numeric_limits<float>::infinity();
    map[3] = std::numeric_limits<float>::quiet_NaN();
    map[4] = 1e30f;
    ASSERT_TRUE(renderer.render(map.data(), kWidth, kHeight, 11.72));
    EXPECT_LE(state.lastPeak.load(), MapRenderer::kHugeLimit);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_TRUE(std::isfinite(renderer.usedMap()[i])) << i;
        ASSERT_GE(renderer.usedMap()[i], 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(state.shownTop_db.load(), 80.0f); // 10^8 and above read 80 dB
    // The renderer only reads the caller's map; any clamping happens in its own copy.
    EXPECT_EQ(map[1], -1e12f) << "the engine's map is not changed";
}

TEST(MapRenderer, WorkedOutDecibelsColourAsTheTableWithinOnePaletteStep) {
    // A smooth map over 60 dB under a narrow window (one palette step per
    // 15 micro-decibels): every pixel's colour is the table's or its
    // neighbour's, at most one level apart in every channel.
    std::vector<float> map(kWidth * kHeight);
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = 1e3f * std::pow(1.37f, float(i % 41)) + 7.0f * float(i);
    }
    for (const float range : {1.0f, 30.0f, 60.0f}) {
        // Slot 0 holds the picture made with the decibel table and slot 1 the one made with exact
        // logarithms, both rendered with a map rate of 0.
        std::vector<uint32_t> pictures[2];
        for (const bool table : {true, false}) {
            RenderState state;
            state.range_db.store(range);
            MapRenderer renderer(state);
            renderer.useDecibelTable(table);
            ASSERT_TRUE(renderer.render(map.data(), kWidth, kHeight, 0.0));
            pictures[table ? 0 : 1] = pixelsOf(renderer);
        }
        int differing = 0;
        for (size_t p = 0; p < pictures[0].size(); ++p) {
            // Shifts 0, 8 and 16 select the blue, green and red bytes.
            for (int shift : {0, 8, 16}) {
                const int a = int(pictures[0][p] >> shift) & 0xff;
                const int b = int(pictures[1][p] >> shift) & 0xff;
                ASSERT_LE(std::abs(a - b), 1) << "range " << range << ", pixel " << p;
            }
            differing += pictures[0][p] != pictures[1][p] ? 1 : 0;
        }
        // Besides the one-level limit, fewer than 1 % of the 1296 pixels (that is, at most 12) may
        // differ at all.
        EXPECT_LT(differing, int(pictures[0].size()) / 100) << "range " << range;
    }
}

TEST(MapRenderer, GridChangeRecreatesTheBitmap) {
    RenderState state;
    MapRenderer renderer(state);
    const auto map = peakedMap();
    renderer.render(map.data(), kWidth, kHeight, 11.72);
    // The grid grows to 32 x 18, and the bitmap must follow it at three pixels per point, giving
    // 96 x 54.
    std::vector<float> wide(32 * 18, 1e6f);
    wide[40] = 1e7f;
    ASSERT_TRUE(renderer.render(wide.data(), 32, 18, 11.72));
    EXPECT_EQ(renderer.bitmap().width(), 96);
    EXPECT_EQ(renderer.bitmap().height(), 54);
}

} // namespace
} // namespace sonavirex::engine
