/*
 * Checks the fractional-delay kernel, the generated test signals and the source position checks. A
 * zero fraction must give a unit impulse, and other fractions must interpolate a 3 kHz tone to
 * within 1e-3. Every signal kind must stay within the level its fifth field gives and repeat for
 * the same index. Clicks must sound only at period starts. Positions must be finite and within the
 * tested 1000 m bound.
 */
#include "array/signal/fractional_delay.h"
#include "array/signal/source_geometry.h"
#include "array/signal/test_signal.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::array {
namespace {

TEST(FractionalDelay, WholeSampleIsAnImpulseAndFractionsInterpolateATone) {
    float taps[kFractionalTaps];
    designFractionalKernel(0.0, taps);
    for (int m = 0; m < kFractionalTaps; ++m) {
        // Tap m sits at sample offset m + kFractionalFirstTap, so the only nonzero tap is the one
        // at offset zero.
        EXPECT_EQ(taps[m], m + kFractionalFirstTap == 0 ? 1.0f : 0.0f);
    }
    const TestSignal tone{TestSignalKind::Tone, 3000.0, 0, 1, 1.0, 1};
    for (double f : {0.25, 0.5, 0.77}) {
        designFractionalKernel(f, taps);
        for (int64_t i0 = 100; i0 < 140; ++i0) {
            double sum = 0.0;
            for (int m = 0; m < kFractionalTaps; ++m) {
                // Each output sums taps over the inputs at i0 + offset; the result must match the
                // tone at the fractional point i0 + f.
                sum += taps[m] * testSignalValue(tone, i0 + m + kFractionalFirstTap, 48000.0);
            }
            const double exact =
                std::sin(2 * M_PI * 3000.0 * (static_cast<double>(i0) + f) / 48000.0);
            EXPECT_NEAR(sum, exact, 1e-3);
        }
    }
}

TEST(TestSignals, AreBoundedAndRepeatable) {
    for (TestSignalKind kind :
         {TestSignalKind::Tone, TestSignalKind::Noise, TestSignalKind::Sweep,
          TestSignalKind::SpeechLike, TestSignalKind::Silence, TestSignalKind::Click}) {
        const TestSignal s{kind, 500.0, 4000.0, 0.5, 0.3, 9};
        double energy = 0.0;
        for (int64_t n = 0; n < 48000; n += 7) {
            const double v = testSignalValue(s, n, 48000.0);
            // The bound is the fifth field, 0.3, plus rounding slack; two calls at the same index
            // must return the identical value.
            ASSERT_LE(std::fabs(v), 0.3 + 1e-12);
            ASSERT_EQ(v, testSignalValue(s, n, 48000.0));
            energy += v * v;
        }
        EXPECT_EQ(energy > 0.0, kind != TestSignalKind::Silence);
    }
    const TestSignal a{TestSignalKind::Noise, 0, 0, 1, 1.0, 1};
    const TestSignal b{TestSignalKind::Noise, 0, 0, 1, 1.0, 2};
    // Only the last field differs, and it must change the noise value at the same index.
    EXPECT_NE(testSignalValue(a, 5, 48000.0), testSignalValue(b, 5, 48000.0));
}

TEST(TestSignals, ClickSoundsOnlyForAMillisecondAtEveryPeriodStart) {
    const TestSignal click{TestSignalKind::Click, 0, 0, 0.25, 0.5, 3};
    struct Case {
        int64_t n;
        bool sounds;
    };
    // 48 kHz: 48 samples of burst at 0, 12000, 24000, ... and before 0 as well.
    const Case cases[] = {{0, true},      {47, true},     {48, false},     {6000, false},
                          {11999, false}, {12000, true},  {12047, true},   {12048, false},
                          {-12000, true}, {-11953, true}, {-11952, false}, {-1, false}};
    // -12000 is a period start, so bursts repeat for negative indices; -11952 is 48 samples later
    // and silent, as is -1, the last sample before 0.
    for (const Case& c : cases) {
        const double v = testSignalValue(click, c.n, 48000.0);
        EXPECT_LE(std::fabs(v), 0.5);
        EXPECT_EQ(v != 0.0, c.sounds) << c.n;
    }
}

TEST(SourceGeometry, UsablePositionsAreFiniteAndNear) {
    EXPECT_TRUE(isUsableSourcePosition({0.0, 0.0, 1000.0}));
    EXPECT_FALSE(isUsableSourcePosition({0.0, 0.0, 1000.1}));
    EXPECT_FALSE(isUsableSourcePosition({0.0, INFINITY, 1.0}));
    EXPECT_FALSE(isUsableSourcePosition({std::nan(""), 0.0, 1.0}));
    // A 0.3 by 0.4 offset at equal z gives the 3-4-5 distance of 0.5.
    EXPECT_NEAR(distanceTo({0.0, 0.0, 1.0}, {0.3f, 0.4f, 1.0f}), 0.5, 1e-7);
}

} // namespace
} // namespace sonavirex::array
