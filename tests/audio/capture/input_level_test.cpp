/*
 * Tests the capture helpers: InputLevel, which turns blocks of 32-bit samples into a meter level
 * and gives their 16-bit-equivalent RMS, plus applyBoost's saturating gain and captureRate's
 * choice between a requested rate and the engine rate. Test sines are built in 16-bit units and
 * shifted into the upper half of each sample.
 */
#include "audio/capture/input_level.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::audio {
namespace {

std::vector<int32_t> sine32(double amplitude16, int count, int rate = 48000, double hz = 1000) {
    std::vector<int32_t> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // At 48 kHz and 1 kHz a cycle is 48 samples, so a block of 4800 holds exactly 100 cycles.
        s[size_t(i)] = int32_t(std::lround(amplitude16 * std::sin(2 * M_PI * hz * i / rate))) << 16;
    }
    return s;
}

TEST(InputLevel, SettlesAtTheMeterValueOfASteadySine) {
    struct Case {
        double amplitude16;
        int level;
    };
    // The RMS of a sine is its amplitude over √2: 32767 gives 23170, and 20·log10(23170) ≈ 87.3
    // dB.
    const Case cases[] = {
        {32767.0, 22},           // RMS 23170, 87.3 dB
        {0.0, 0},      {1.0, 0}, // far below 45 dB
        {3000.0, 11},            // 66.5 dB
        {10000.0, 17},           // 77.0 dB
    };
    for (const Case& c : cases) {
        InputLevel meter;
        const std::vector<int32_t> block = sine32(c.amplitude16, 4800);
        // The level is read only after forty blocks, four seconds of the same sine.
        for (int i = 0; i < 40; ++i) {
            meter.add(block.data(), int(block.size()));
        }
        EXPECT_EQ(meter.level(), c.level) << c.amplitude16;
    }
}

TEST(InputLevel, FallsBackToZeroAfterTheSoundStops) {
    InputLevel meter;
    const std::vector<int32_t> loud = sine32(32767.0, 4800);
    const std::vector<int32_t> silent(4800, 0);
    for (int i = 0; i < 10; ++i) {
        meter.add(loud.data(), 4800);
    }
    ASSERT_EQ(meter.level(), 22);
    int blocks = 0;
    // The 100-block bound turns a meter stuck above zero into a failed check instead of an endless
    // loop.
    while (meter.level() > 0 && blocks < 100) {
        meter.add(silent.data(), 4800);
        ++blocks;
    }
    EXPECT_EQ(meter.level(), 0) << "the meter must not freeze on its last loud value";
    EXPECT_LT(blocks, 100);
}

TEST(InputLevel, RmsIsTheSixteenBitEquivalent) {
    // A ±1000 square in the upper half has a 16-bit RMS of exactly 1000.
    const std::vector<int32_t> square = {1000 << 16, -1000 << 16, 1000 << 16, -1000 << 16};
    EXPECT_NEAR(InputLevel::rms16(square.data(), 4), 1000.0, 1e-9);
    // A count of zero must give 0 rather than divide by zero.
    EXPECT_EQ(InputLevel::rms16(square.data(), 0), 0.0);
}

TEST(Boost, SaturatesAtTheLimits) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t in;
        double boost;
        int32_t out;
    };
    // Products beyond the int32 range clamp to its limits, and every boost of 1 or less, a
    // negative one included, leaves the sample unchanged.
    const Case cases[] = {
        {1000, 2.0, 2000},         {-1000, 2.0, -2000}, {kMax / 2 + 1, 2.0, kMax},
        {kMin / 2 - 1, 2.0, kMin}, {kMax, 4.0, kMax},   {kMin, 4.0, kMin},
        {1000, 1.0, 1000},         {1000, 0.5, 1000},   {1000, -3.0, 1000},
    };
    for (const Case& c : cases) {
        int32_t s = c.in;
        applyBoost(&s, 1, c.boost);
        EXPECT_EQ(s, c.out) << c.in << " x " << c.boost;
    }
}

TEST(CaptureRate, KeepsRatesInRangeElseTheEngineRate) {
    struct Case {
        int requested;
        int engine;
        int rate;
    };
    // The cases bracket the kept range at 8000 and 192000 Hz; 4000, 192001 and 0 fall back to the
    // engine rate.
    const Case cases[] = {
        {96000, 48000, 96000},   {4000, 48000, 48000},   {8000, 44100, 8000},
        {192000, 48000, 192000}, {192001, 48000, 48000}, {0, 32000, 32000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captureRate(c.requested, c.engine), c.rate) << c.requested;
    }
}

} // namespace
} // namespace sonavirex::audio
