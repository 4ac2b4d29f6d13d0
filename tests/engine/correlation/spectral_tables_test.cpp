// The analysis window, the band mask and the frequency weightings.

#include "engine/correlation/analysis_window.h"
#include "engine/correlation/band_mask.h"
#include "engine/correlation/frequency_weighting.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

TEST(AnalysisWindow, RisesToOneAndIsPowerComplementaryAtHalfLength) {
    const int n = 1024;
    std::vector<float> w(n);
    // For n = 1024 the window must be 0 at the start, 1 at n/2 and 1/sqrt(2) at n/4. It must also
    // be symmetric about n/2.
    fillAnalysisWindow(w.data(), n);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[n / 2], 1.0f, 1e-6f);
    EXPECT_NEAR(w[n / 4], std::sqrt(0.5f), 1e-3f); // the pieces meet at 1/sqrt(2)
    for (int i = 1; i < n; ++i) {
        EXPECT_NEAR(w[i], w[n - i], 5e-5f) << i; // s(1)² is 1/2 to 5 digits
    }
    for (int i = 0; i < n / 2; ++i) {
        // Power complementarity means the squares of w[i] and w[i + n/2] sum to 1, so windows
        // overlapped by half keep the total power constant.
        EXPECT_NEAR(w[i] * w[i] + w[i + n / 2] * w[i + n / 2], 1.0f, 1e-5f) << i;
    }
}

struct BandCase {
    double low_hz;
    double high_hz;
    // A passLast of 0 marks the full-band case, where every bin must be 1.
    int passFirst; // bins passFirst..passLast and their mirrors are 1
    int passLast;
    float dc;
};

TEST(BandMask, PassesTheBandAndItsMirrorAndAttenuatesTheRest) {
    const int n = 8192;
    const double fs = 48000.0;
    // The bin width is 48000 / 8192 ≈ 5.859 Hz. The band edges land on the nearest bin: 100 Hz →
    // 17.07 → 17, 5000 Hz → 853.3 → 853, 1000 Hz → 170.7 → 171, and 24000 Hz → 4096 = n/2. DC
    // takes kBandStopFactor when there is a low limit and 0 when there is none.
    const BandCase cases[] = {
        {100.0, 5000.0, 17, 853, kBandStopFactor}, // bin width 5.86 Hz
        {0.0, 5000.0, 1, 853, 0.0f},               // no low limit: DC is cut, not attenuated
        {1000.0, 24000.0, 171, 4096, kBandStopFactor},
        {-50.0, 1e9, 1, 0, 1.0f}, // full band after all
    };
    std::vector<float> mask(n);
    for (const BandCase& c : cases) {
        const bool full = fillBandMask(mask.data(), n, fs, c.low_hz, c.high_hz);
        if (c.passLast == 0) {
            EXPECT_TRUE(full);
            for (float m : mask) {
                ASSERT_EQ(m, 1.0f);
            }
            continue;
        }
        EXPECT_FALSE(full);
        EXPECT_EQ(mask[0], c.dc) << c.low_hz;
        // Both each bin up to n/2 and its mirror n - k are checked. At k = n/2 the mirror is the
        // bin itself.
        for (int k = 1; k <= n / 2; ++k) {
            const bool pass = k >= c.passFirst && k <= c.passLast;
            const float expected = pass ? 1.0f : kBandStopFactor;
            ASSERT_EQ(mask[k], expected) << "bin " << k << " band " << c.low_hz;
            ASSERT_EQ(mask[n - k], expected) << "mirror of bin " << k;
        }
    }
}

TEST(BandMask, FullBandLeavesEveryBinAtOne) {
    std::vector<float> mask(4096, 0.0f);
    // 48000 Hz is the Nyquist frequency at 96 kHz, so the band covers everything and every bin
    // stays 1.
    EXPECT_TRUE(fillBandMask(mask.data(), 4096, 96000.0, 0.0, 48000.0));
    for (float m : mask) {
        ASSERT_EQ(m, 1.0f);
    }
}

TEST(FrequencyWeighting, AAndCCurvesAtKnownPoints) {
    // Not normalised at 1 kHz: A is -2.0 dB there and C -0.06 dB.
    EXPECT_NEAR(20.0 * std::log10(aWeight(1000.0)), -2.0, 0.05);
    EXPECT_NEAR(20.0 * std::log10(cWeight(1000.0)), -0.062, 0.02);
    // Relative to 1 kHz, A weighting at 100 Hz is about 19.1 dB lower. At 0 Hz both curves are
    // exactly zero.
    EXPECT_NEAR(20.0 * std::log10(aWeight(100.0)) - 20.0 * std::log10(aWeight(1000.0)), -19.1, 0.1);
    EXPECT_EQ(aWeight(0.0), 0.0);
    EXPECT_EQ(cWeight(0.0), 0.0);
}

TEST(FrequencyWeighting, TableIsMirroredAndNoneIsFlat) {
    const int c = 512;
    std::vector<float> table(c);
    // 93.75 Hz is 48000 / 512, the spacing between bins. Entry k holds aWeight(k * 93.75) and is
    // mirrored at c - k. Entry 0 is 0 because aWeight(0) is 0, and the None weighting gives 1
    // everywhere.
    fillWeightingTable(table.data(), c, 93.75, Weighting::A);
    EXPECT_EQ(table[0], 0.0f);
    for (int k = 1; k < c / 2; ++k) {
        ASSERT_EQ(table[k], table[c - k]);
        ASSERT_FLOAT_EQ(table[k], float(aWeight(k * 93.75)));
    }
    fillWeightingTable(table.data(), c, 93.75, Weighting::None);
    for (float w : table) {
        ASSERT_EQ(w, 1.0f);
    }
}

} // namespace
} // namespace sonavirex::engine
