/*
 * Tests the rules that turn stored settings into usable ones. Each validate function maps a stored
 * field to itself when the tables allow it and to a fixed fallback otherwise. Some rules depend on
 * another field: the sample rate on the 64-channel family, and the hi-res factor on the frame
 * size. EngineSettings::validated applies them all to one record, and the table sizes checked
 * first fix how many entries the loops over the array:: tables visit.
 */
#include "engine/settings/engine_settings.h"
#include "engine/settings/settings_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

TEST(SettingsRules, TablesHaveTheirSizes) {
    EXPECT_EQ(array::baseDistances().size(), 31u);
    EXPECT_EQ(array::gridSizes().size(), 24u);
    EXPECT_EQ(array::frameSizes().size(), 10u);
    EXPECT_EQ(array::overlapDivisors().size(), 7u);
}

TEST(SettingsRules, SampleRateAndTheSixtyFourChannelFamily) {
    struct Case {
        int stored;
        bool family64;
        int expected;
    };
    // Only 48, 96 and 192 kHz survive, and in the 64-channel family only 48 kHz; anything else,
    // 44100 and 0 included, becomes 48000.
    for (const Case c :
         {Case{48000, false, 48000}, Case{96000, false, 96000}, Case{192000, false, 192000},
          Case{44100, false, 48000}, Case{0, false, 48000}, Case{96000, true, 48000},
          Case{192000, true, 48000}, Case{48000, true, 48000}}) {
        EXPECT_EQ(validateSampleRate(c.stored, c.family64), c.expected)
            << c.stored << " family64 " << c.family64;
    }
}

TEST(SettingsRules, FrameSizeAndOverlapFallBackToTheirDefaults) {
    for (int frameSize : array::frameSizes()) {
        EXPECT_EQ(validateFrameSize(frameSize), frameSize);
    }
    // 3000 is not in the table and 131072 lies beyond it, so both fall back to 4096.
    for (int stored : {0, -4096, 3000, 64, 131072}) {
        EXPECT_EQ(validateFrameSize(stored), 4096) << stored;
    }
    for (int divisor : array::overlapDivisors()) {
        EXPECT_EQ(validateOverlapDivisor(divisor), divisor);
    }
    // 128 is refused although 64 is accepted, and refused divisors become 1.
    for (int stored : {0, 3, 128, -2}) {
        EXPECT_EQ(validateOverlapDivisor(stored), 1) << stored;
    }
}

// The nearest entry wins and a tie goes to the smaller one: 2.125 lies halfway between 2.0 and
// 2.25 and gives 2.0, and 40 lies halfway between 30 and 50 and gives 30. NaN lands on the first
// entry, 0.5, and +inf on the last, 50.
TEST(SettingsRules, BaseDistanceSnapsToTheNearestEntryEarlierOnTies) {
    struct Case {
        float stored;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c :
         {Case{2.1f, 2.0f}, Case{2.125f, 2.0f}, Case{2.2f, 2.25f}, Case{12.5f, 10.0f},
          Case{40.0f, 30.0f}, Case{3.0f, 3.0f}, Case{0.0f, 0.5f}, Case{-7.0f, 0.5f},
          Case{1000.0f, 50.0f}, Case{nan, 0.5f}, Case{inf, 50.0f}, Case{-inf, 0.5f}}) {
        EXPECT_EQ(snapBaseDistance(c.stored), c.expected) << c.stored;
    }
    // 2.125 snaps to 2.0, which is entry 15 of the table.
    EXPECT_EQ(baseDistanceIndex(2.125f), 15);
    for (float entry : array::baseDistances()) {
        EXPECT_EQ(snapBaseDistance(entry), entry);
    }
}

TEST(SettingsRules, HiResFactorRules) {
    struct Case {
        int stored;
        int frameSize;
        int expected;
    };
    // Powers of two above 8 (16, 32) are cut to 8, and other values (3, 12, 0, -4) become 1. The
    // factor is then kept so that its product with the frame size is at most 8192: 8 at 4096
    // becomes 8192 / 4096 = 2, and any factor at 16384 or more becomes 1.
    for (const Case c :
         {Case{3, 1024, 1}, Case{16, 1024, 8}, Case{12, 1024, 1}, Case{8, 1024, 8},
          Case{4, 2048, 4}, Case{8, 4096, 2}, Case{8, 8192, 1}, Case{2, 16384, 1},
          Case{1, 65536, 1}, Case{0, 1024, 1}, Case{-4, 1024, 1}, Case{32, 128, 8}}) {
        EXPECT_EQ(validateHiResFactor(c.stored, c.frameSize), c.expected)
            << c.stored << " at FRS " << c.frameSize;
    }
    // A valid factor is capped again when the frame size grows.
    EXPECT_EQ(hiResForFrameSize(8, 2048), 4);
    EXPECT_EQ(hiResForFrameSize(4, 32768), 1);
    EXPECT_EQ(hiResForFrameSize(2, 4096), 2);
}

TEST(SettingsRules, GridFallsBackTo384x216) {
    for (const array::GridSize& size : array::gridSizes()) {
        EXPECT_EQ(validateGrid(size.width, size.height), size);
    }
    // Only listed sizes pass, with their orientation: 216x384, the fallback turned on its side, is
    // itself refused.
    for (const array::GridSize stored :
         {array::GridSize{300, 300}, array::GridSize{640, 481}, array::GridSize{0, 0},
          array::GridSize{-384, 216}, array::GridSize{216, 384}}) {
        EXPECT_EQ(validateGrid(stored.width, stored.height), (array::GridSize{384, 216}))
            << stored.width << "x" << stored.height;
    }
}

TEST(SettingsRules, WeightingAndThreads) {
    EXPECT_EQ(validateWeighting(0), Weighting::None);
    EXPECT_EQ(validateWeighting(1), Weighting::A);
    EXPECT_EQ(validateWeighting(2), Weighting::C);
    EXPECT_EQ(validateWeighting(3), Weighting::None);
    EXPECT_EQ(validateWeighting(-1), Weighting::None);

    // Negative thread limits become 0 and limits above 64 become 64.
    EXPECT_EQ(validateMaxThreads(-3), 0);
    EXPECT_EQ(validateMaxThreads(0), 0);
    EXPECT_EQ(validateMaxThreads(7), 7);
    EXPECT_EQ(validateMaxThreads(100), 64);

    struct Case {
        int setting;
        int processors;
        int expected;
    };
    // A setting of 0 or below follows the processor count, with at least 1 and at most 64; a
    // positive setting is kept even above the processor count, up to 64.
    for (const Case c : {Case{0, 2, 2}, Case{-1, 8, 8}, Case{0, 0, 1}, Case{0, 200, 64},
                         Case{3, 2, 3}, Case{100, 2, 64}}) {
        EXPECT_EQ(workerThreadCount(c.setting, c.processors), c.expected)
            << c.setting << " with " << c.processors << " processors";
    }
}

TEST(EngineSettings, ValidatedReplacesEveryInvalidField) {
    EngineSettings stored;
    stored.sampleRate_hz = 96000;
    stored.frameSize = 5000;
    stored.overlapDivisor = 3;
    stored.baseDistance_m = 2.1f;
    stored.hiResFactor = 16;
    stored.grid = {300, 300};
    stored.weighting = static_cast<Weighting>(7);
    stored.maxThreads = 500;
    stored.soundSpeed_mps = std::numeric_limits<float>::quiet_NaN();
    stored.bandLow_hz = 5000.0f;
    stored.bandHigh_hz = 100.0f;
    stored.halfFieldTanX = -1.0f;

    // validated(true) applies the 64-channel rule, so 96000 becomes 48000. The reversed band (5000
    // above 100) is replaced by 0 to 24000, half of that 48000.
    const EngineSettings valid = stored.validated(true);
    EXPECT_EQ(valid.sampleRate_hz, 48000);
    EXPECT_EQ(valid.frameSize, 4096);
    EXPECT_EQ(valid.overlapDivisor, 1);
    EXPECT_EQ(valid.baseDistance_m, 2.0f);
    EXPECT_EQ(valid.hiResFactor, 2); // 16 -> 8, then 8192 / 4096
    EXPECT_EQ(valid.grid, (array::GridSize{384, 216}));
    EXPECT_EQ(valid.weighting, Weighting::None);
    EXPECT_EQ(valid.maxThreads, 64);
    EXPECT_EQ(valid.soundSpeed_mps, kDefaultSoundSpeed_mps);
    EXPECT_EQ(valid.bandLow_hz, 0.0f);
    EXPECT_EQ(valid.bandHigh_hz, 24000.0f);
    EXPECT_EQ(valid.halfFieldTanX, kDefaultHalfFieldTanX);
    EXPECT_EQ(valid.halfFieldTanY, kDefaultHalfFieldTanY);

    // A valid record stays as it is, and validation is idempotent.
    EngineSettings good;
    good.sampleRate_hz = 192000;
    good.frameSize = 1024;
    good.overlapDivisor = 8;
    good.hiResFactor = 8;
    good.grid = {640, 480};
    good.weighting = Weighting::C;
    good.bandLow_hz = 100.0f;
    good.bandHigh_hz = 5000.0f;
    // Under validated(false) 192 kHz is allowed, and 1024 · 8 = 8192 keeps the hi-res factor at 8.
    EXPECT_EQ(good.validated(false), good);
    EXPECT_EQ(valid.validated(true), valid);
}

} // namespace
} // namespace sonavirex::engine
