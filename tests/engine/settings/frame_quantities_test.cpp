/*
 * Checks the quantities derived from the engine settings, the texts shown for them and the
 * interleaved sample block. computeFrameQuantities takes the settings and a channel count, and
 * mapRateText formats its map rate; the setting labels and SampleBlock are tested on their own.
 */
#include "engine/settings/frame_quantities.h"
#include "engine/settings/sample_block.h"
#include "engine/settings/settings_texts.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// At 48 kHz: hop 4096 / 4 = 1024, FFT length 4096 · 2 = 8192, map rate 48000 / 1024 = 46.875 Hz,
// shown rounded to two decimals.
TEST(FrameQuantities, Frs4096Odbf4At48kHz) {
    EngineSettings settings;
    settings.frameSize = 4096;
    settings.overlapDivisor = 4;
    settings.hiResFactor = 2;
    const FrameQuantities q = computeFrameQuantities(settings, 16);
    EXPECT_EQ(q.hop, 1024);
    EXPECT_EQ(q.fftLength, 8192);
    EXPECT_EQ(q.correlationLength, 16384);
    EXPECT_EQ(q.channelBlockLength, 16 * 1024);
    EXPECT_EQ(q.frameSize / q.hop, 4); // a frame completes every fourth block
    EXPECT_DOUBLE_EQ(q.mapRate_hz, 46.875);
    EXPECT_EQ(mapRateText(q.mapRate_hz), "46.88Hz");
    EXPECT_DOUBLE_EQ(q.binWidth_hz, 48000.0 / 8192);
    // 853333 is 0.0853333 s counted in units of 10^-7 s.
    EXPECT_EQ(q.frameTicks, 853333); // 4 · 1024 / 48000 s
}

// Default settings give 11.72Hz at divisor 1, which is 48000 / 4096 = 11.71875, so the rate scales
// with the divisor: 2 gives 23.4375 and 64 gives 750.
TEST(FrameQuantities, MapRateTexts) {
    struct Case {
        int divisor;
        const char* text;
    };
    for (const Case c : {Case{1, "11.72Hz"}, Case{2, "23.44Hz"}, Case{64, "750.00Hz"}}) {
        EngineSettings settings;
        settings.overlapDivisor = c.divisor;
        EXPECT_EQ(mapRateText(computeFrameQuantities(settings, 32).mapRate_hz), c.text);
    }
}

TEST(SettingsTexts, OverlapHiResAndDistanceLabels) {
    const char* overlap[] = {"1/2", "3/4", "7/8", "15/16", "31/32", "63/64", "127/128"};
    int i = 0;
    for (int divisor : array::overlapDivisors()) {
        EXPECT_EQ(overlapLabel(divisor), overlap[i++]);
    }
    EXPECT_EQ(hiResLabel(1), "Normal (fast)");
    EXPECT_EQ(hiResLabel(2), "HiRes x2");
    EXPECT_EQ(hiResLabel(8), "HiRes x8");
    const int factors[] = {1, 2, 4, 8, 8, 8};
    // Indexes 4 and 5 lie past the last factor and stay at 8.
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(hiResFactorForListIndex(index), factors[index]) << index;
    }
    EXPECT_EQ(distanceText(2.0f, false), "2.00m");
    EXPECT_EQ(distanceText(2.25f, false), "2.25m");
    // Feet are shown with one decimal: 2 m is 6.56 ft, shown as 6.6ft.
    EXPECT_EQ(distanceText(2.0f, true), "6.6ft");
    EXPECT_EQ(distanceText(50.0f, true), "164.0ft");
}

// Samples run frame by frame (frame 0 is 10, 20, 30), and at takes the frame first and the channel
// second.
TEST(SampleBlock, InterleavedByChannel) {
    const std::vector<int32_t> samples{10, 20, 30, 11, 21, 31};
    const SampleBlock block{samples, 3};
    EXPECT_EQ(block.hop(), 2);
    EXPECT_EQ(block.at(1, 0), 11);
    EXPECT_EQ(block.at(0, 2), 30);
    // Six samples do not fill whole frames of four channels, so the hop is 0.
    EXPECT_EQ((SampleBlock{samples, 4}.hop()), 0); // not whole frames
    EXPECT_FLOAT_EQ(float(INT32_MIN) * kSampleToFloat, -1.0f);
}

} // namespace
} // namespace sonavirex::engine
