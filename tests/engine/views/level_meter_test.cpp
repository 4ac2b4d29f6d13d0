// The level meter against the test's own DFT: it measures energy, so equal
// powers read equal whatever the spectrum and the frame length, and the
// weightings follow the standard's tables.

#include "engine/views/level_meter.h"
#include "tests/engine/views/dft_oracle.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

constexpr int kRate = 48000;

// The meter takes float samples, so the oracle's doubles are narrowed first. decibels() then turns
// the mean square into a level.
double read(LevelMeter& meter, const std::vector<double>& x) {
    const std::vector<float> samples(x.begin(), x.end());
    return LevelMeter::decibels(meter.meanSquare(samples.data()));
}

// This puts the oracle's level on the meter's scale: 10·log10 of the weighted mean square plus the
// meter's own anchor, so the two readings compare directly.
double oracleDb(const std::vector<double>& x, LevelWeighting weighting) {
    return 10.0 *
               std::log10(test::weightedMeanSquare(
                   x, kRate, [weighting](double f) { return weightingPowerGain(weighting, f); })) +
           LevelMeter::kAnchorDb;
}

TEST(LevelMeter, ReadsTheEnergyOfTonesAndNoiseAlike) {
    struct Case {
        const char* name;
        std::vector<double> signal;
    };
    const int n = 4096;
    // The 1 kHz tone of amplitude 0.5 and the white noise of rms 0.5/√2 share a mean square of
    // 0.125. The 3310.7 Hz tone falls about halfway between bins at the 11.72 Hz spacing of a
    // 4096-sample frame.
    const std::vector<Case> cases = {
        {"1 kHz tone, -6 dBFS", test::tone(n, 1000.0, 0.5, kRate)},
        {"3.3 kHz tone between bins", test::tone(n, 3310.7, 0.25, kRate)},
        {"white noise", test::whiteNoise(n, 0.5 / std::sqrt(2.0), 7)},
        {"pink noise", test::pinkNoise(n, 0.02, 11)},
    };
    LevelMeter meter;
    ASSERT_TRUE(meter.build(n, kRate, LevelWeighting::Z));
    for (const Case& c : cases) {
        // The window sees the middle of a noise as well as its whole: 0.5 dB.
        EXPECT_NEAR(read(meter, c.signal), oracleDb(c.signal, LevelWeighting::Z), 0.5) << c.name;
    }
}

TEST(LevelMeter, ToneAndNoiseOfEqualPowerReadTheSameAtEveryFrameLength) {
    for (int n : {1024, 4096, 16384}) {
        LevelMeter meter;
        ASSERT_TRUE(meter.build(n, kRate, LevelWeighting::Z));
        // Amplitude 1 and rms √0.5 both give a mean square of 0.5, and 10·log10(0.5) puts that
        // 3.0103 dB below the anchor.
        const double tone = read(meter, test::tone(n, 1000.0, 1.0, kRate));
        const double noise = read(meter, test::whiteNoise(n, std::sqrt(0.5), 3));
        EXPECT_NEAR(tone, noise, 0.5) << n;
        // A full-scale tone: a mean square of 0.5.
        EXPECT_NEAR(tone, LevelMeter::kAnchorDb - 3.0103, 0.05) << n;
    }
}

TEST(LevelMeter, FullScaleToneReadsWhatTheMeterAlwaysShowedAtTheDefaultFrame) {
    // Default frames of 4096 samples: the meter's transform spans 8192.
    const int n = 8192;
    const std::vector<double> tone = test::tone(n, 1000.0, 1.0, kRate);
    const std::vector<double> pink = test::pinkNoise(n, 0.5, 5);
    const std::vector<double> white = test::whiteNoise(n, std::sqrt(0.5), 5);
    LevelMeter meter;
    ASSERT_TRUE(meter.build(n, kRate, LevelWeighting::Z));
    // peakBiasedLevel repeats the former reading. The full-scale tone must read as before within
    // 0.05 dB, while pink and white noise of the same mean square now read with it.
    const double before_tone = test::peakBiasedLevel(tone);
    const double before_pink = test::peakBiasedLevel(pink);
    const double after_tone = read(meter, tone);
    const double after_pink = read(meter, pink);
    EXPECT_NEAR(after_tone, before_tone, 0.05);
    EXPECT_NEAR(after_pink, after_tone, 0.5);
    // The old reading put the tone well above noise of the same power.
    const double before_white = test::peakBiasedLevel(white);
    EXPECT_GT(before_tone - before_white, 10.0);
    EXPECT_GT(before_tone - before_pink, 3.0);
    EXPECT_NEAR(read(meter, white), after_tone, 0.5);
    // The readings are printed and recorded as test properties, so they show in the console and in
    // the XML report.
    std::printf("1 kHz full-scale tone / pink / white noise of equal power: before %.1f / %.1f / "
                "%.1f dB, after %.1f / %.1f / %.1f dB\n",
                before_tone, before_pink, before_white, after_tone, after_pink, read(meter, white));
    RecordProperty("before_tone_db", std::to_string(before_tone));
    RecordProperty("before_pink_db", std::to_string(before_pink));
    RecordProperty("after_tone_db", std::to_string(after_tone));
    RecordProperty("after_pink_db", std::to_string(after_pink));
}

TEST(LevelMeter, WeightingsFollowTheStandardsTableWithinClassOneTolerance) {
    // Frequency, A and C relative to Z (dB), and the class-1 limits below and
    // above the table value.
    struct Case {
        double f;
        double a;
        double c;
        double below;
        double above;
    };
    const Case cases[] = {
        {31.5, -39.4, -3.0, 1.5, 1.5},  {63.0, -26.2, -0.8, 1.0, 1.0},
        {125.0, -16.1, -0.2, 1.0, 1.0}, {250.0, -8.6, 0.0, 1.0, 1.0},
        {500.0, -3.2, 0.0, 1.0, 1.0},   {1000.0, 0.0, 0.0, 0.7, 0.7},
        {2000.0, 1.2, -0.2, 1.0, 1.0},  {4000.0, 1.0, -0.8, 1.0, 1.0},
        {8000.0, -1.1, -3.0, 2.5, 1.5}, {16000.0, -6.6, -8.5, 16.0, 2.5},
    };
    const int n = 8192;
    LevelMeter z;
    LevelMeter a;
    LevelMeter c;
    ASSERT_TRUE(z.build(n, kRate, LevelWeighting::Z));
    ASSERT_TRUE(a.build(n, kRate, LevelWeighting::A));
    ASSERT_TRUE(c.build(n, kRate, LevelWeighting::C));
    for (const Case& row : cases) {
        const std::vector<double> x = test::tone(n, row.f, 0.1, kRate);
        const double level_z = read(z, x);
        // Each weighting is read as the difference from the Z level of the same tone, so the
        // anchor and the amplitude cancel. At 16 kHz the limits allow 16 dB below the table value
        // but only 2.5 dB above it.
        const double a_rel = read(a, x) - level_z;
        const double c_rel = read(c, x) - level_z;
        EXPECT_GE(a_rel, row.a - row.below) << row.f << " Hz, A";
        EXPECT_LE(a_rel, row.a + row.above) << row.f << " Hz, A";
        EXPECT_GE(c_rel, row.c - row.below) << row.f << " Hz, C";
        EXPECT_LE(c_rel, row.c + row.above) << row.f << " Hz, C";
    }
}

TEST(LevelMeter, WeightedNoiseMatchesTheWeightedSpectrumOfTheOracle) {
    const int n = 8192;
    const std::vector<double> noise = test::whiteNoise(n, 0.1, 21);
    for (LevelWeighting weighting : {LevelWeighting::A, LevelWeighting::C}) {
        LevelMeter meter;
        ASSERT_TRUE(meter.build(n, kRate, weighting));
        // The same white noise, read through A and through C, must match the oracle's spectrum
        // weighted by the same power gains.
        EXPECT_NEAR(read(meter, noise), oracleDb(noise, weighting), 0.5)
            << levelUnitText(weighting);
    }
}

TEST(LevelMeter, SilenceAndBrokenSamplesGiveNoReading) {
    LevelMeter meter;
    ASSERT_TRUE(meter.build(1024, kRate, LevelWeighting::A));
    std::vector<float> silence(1024, 0.0f);
    // A level of 0.0 stands for no reading. Silence gives it, and so does a frame holding NaN or
    // infinity. build() also refuses a zero rate.
    EXPECT_EQ(LevelMeter::decibels(meter.meanSquare(silence.data())), 0.0);
    silence[10] = std::nanf("");
    silence[11] = INFINITY;
    EXPECT_EQ(LevelMeter::decibels(meter.meanSquare(silence.data())), 0.0);
    EXPECT_FALSE(meter.build(1000, kRate, LevelWeighting::Z)); // not a power of two
    EXPECT_FALSE(meter.build(1024, 0, LevelWeighting::Z));
}

TEST(LevelMeter, PassedBinsKeepOnlyTheGatedPartOfTheSpectrum) {
    const int n = 4096;
    const std::vector<double> two = [&] {
        std::vector<double> x = test::tone(n, 1000.0, 0.5, kRate);
        const std::vector<double> y = test::tone(n, 6000.0, 0.5, kRate);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] += y[i];
        }
        return x;
    }();
    // There is one flag per bin from 0 to n/2. bin_1k = int(1000·4096/48000 + 0.5) = 85, so bins
    // 77 to 93 pass while the 6 kHz tone at bin 512 is gated out. The reading must then equal that
    // of the 1 kHz tone alone.
    std::vector<uint8_t> passed(n / 2 + 1, 0);
    const int bin_1k = int(1000.0 * n / kRate + 0.5);
    for (int k = bin_1k - 8; k <= bin_1k + 8; ++k) {
        passed[size_t(k)] = 1;
    }
    LevelMeter meter;
    ASSERT_TRUE(meter.build(n, kRate, LevelWeighting::Z));
    const std::vector<float> samples(two.begin(), two.end());
    const double gated = LevelMeter::decibels(meter.meanSquare(samples.data(), passed.data()));
    EXPECT_NEAR(gated, oracleDb(test::tone(n, 1000.0, 0.5, kRate), LevelWeighting::Z), 0.1);
}

TEST(LevelAverager, StepResponsesFollowTheTimeConstant) {
    // From a settled level, a 10 dB step up: after τ the mean square has
    // covered 1 - 1/e of the step, for each of S, F and I.
    const double dt = 0.005;
    for (TimeWeighting time : {TimeWeighting::Slow, TimeWeighting::Fast, TimeWeighting::Impulse}) {
        const double tau = timeWeightingSeconds(time);
        LevelAverager average;
        average.setTimeConstant(tau);
        for (int i = 0; i < 10; ++i) {
            average.add(1e-4, dt);
        }
        ASSERT_NEAR(average.meanSquare(), 1e-4, 1e-12);
        // The average settles at 1e-4 and then steps to 1e-3, which is 10 dB up. round(τ/dt) adds
        // of dt span one τ, after which an exponential average has covered 1 - 1/e ≈ 0.632 of the
        // step.
        const int steps = int(std::lround(tau / dt));
        for (int i = 0; i < steps; ++i) {
            average.add(1e-3, dt);
        }
        const double covered = (average.meanSquare() - 1e-4) / (1e-3 - 1e-4);
        EXPECT_NEAR(covered, 1.0 - std::exp(-1.0), 0.005) << timeWeightingLetter(time);
    }
}

TEST(LevelAverager, SlowSettlesSixTimesMoreSlowlyThanFast) {
    // Counts 10 ms steps until a mean square that started at 1.0 falls within 1 dB of 0.01. The
    // slow count must be six times the fast one.
    auto settle = [](double tau) {
        LevelAverager average;
        average.setTimeConstant(tau);
        for (int i = 0; i < 10; ++i) {
            average.add(1.0, 0.01);
        }
        int steps = 0;
        while (LevelMeter::decibels(average.meanSquare()) - LevelMeter::decibels(0.01) > 1.0) {
            average.add(0.01, 0.01);
            ++steps;
        }
        return steps;
    };
    EXPECT_NEAR(double(settle(kSlowSeconds)) / settle(kFastSeconds), 6.0, 0.05);
}

TEST(LevelAverager, FirstValueAsItIsAndARestartAveragesPlainly) {
    LevelAverager average;
    average.setTimeConstant(kSlowSeconds);
    EXPECT_FALSE(average.hasLevel());
    // A zero value leaves the averager with no level, and the first nonzero value is taken as it
    // is rather than blended.
    average.add(0.0, 0.1); // silence: still no level
    EXPECT_FALSE(average.hasLevel());
    average.add(4.0, 0.1);
    EXPECT_DOUBLE_EQ(average.meanSquare(), 4.0);
    // After restart() the next values are averaged plainly: (1 + 2 + 3) / 3 = 2.
    average.restart();
    average.add(1.0, 0.1);
    average.add(2.0, 0.1);
    average.add(3.0, 0.1);
    EXPECT_DOUBLE_EQ(average.meanSquare(), 2.0);
}

TEST(LevelCalibration, ACalibratorReadsItsOwnLevel) {
    struct Case {
        double reading;
        double expected_offset;
        bool accepted;
    };
    // The offset is the calibrator level minus the reading, so 113 gives -19 and 80.5 gives 13.5,
    // implying a 94 dB calibrator. Zero, NaN and a reading 106 dB off are refused, and the offset
    // then reads 0.
    const Case cases[] = {
        {113.0, -19.0, true}, {80.5, 13.5, true},  {0.0, 0.0, false},
        {NAN, 0.0, false},    {200.0, 0.0, false}, // a 106 dB offset: no microphone is that far off
    };
    for (const Case& c : cases) {
        double offset = 0.0;
        EXPECT_EQ(calibrateLevel(c.reading, kCalibratorDb, offset), c.accepted) << c.reading;
        EXPECT_DOUBLE_EQ(offset, c.expected_offset) << c.reading;
    }
}

TEST(LevelScale, TimeWeightingClassesAndReadouts) {
    struct Case {
        double tau;
        TimeWeighting expected;
    };
    // The time constant picks the class. At these points, 2 s and above reads Slow, 0.5 to 1.75 s
    // reads Fast, and 0.3125 s and below reads Impulse.
    const Case cases[] = {{3.0, TimeWeighting::Slow},       {2.0, TimeWeighting::Slow},
                          {1.75, TimeWeighting::Fast},      {0.5, TimeWeighting::Fast},
                          {0.3125, TimeWeighting::Impulse}, {0.035, TimeWeighting::Impulse}};
    for (const Case& c : cases) {
        EXPECT_EQ(classifyTimeWeighting(c.tau), c.expected) << c.tau;
    }
    // Readouts round to one decimal and append the weighting and time letters. 0.0 and NaN give
    // empty text, and an index out of range falls back to Z.
    EXPECT_EQ(levelText(72.345, LevelWeighting::A, TimeWeighting::Fast), "72.3dB(A)[F]");
    EXPECT_EQ(levelText(40.0, LevelWeighting::Z, TimeWeighting::Slow), "40.0dB(Z)[S]");
    EXPECT_EQ(levelText(0.0, LevelWeighting::C, TimeWeighting::Impulse), "");
    EXPECT_EQ(levelText(NAN, LevelWeighting::C, TimeWeighting::Impulse), "");
    EXPECT_EQ(levelWeightingFromIndex(7), LevelWeighting::Z);
}

} // namespace
} // namespace sonavirex::engine
