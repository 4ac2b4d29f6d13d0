// The sonogram's column of a tone lands on the tone's row, its ring shows the
// newest column at the right edge, and broken spectra draw as black.

#include "engine/render/fast_log_table.h"
#include "engine/views/sonogram.h"
#include "engine/views/spectrum_analyzer.h"
#include "tests/engine/views/dft_oracle.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Checks that a test tone's power spectrum, built from the DFT oracle, is drawn on the row its
// frequency predicts by Sonogram::columnRows. It also checks that paletteIndex maps shares of the
// column maximum onto palette indices on a log scale. The ring test checks that the newest column
// lands at the right edge once more columns than its width have been added. The last test checks
// SpectrumAnalyzer's peak bin and decibel scale, and frequencyReadout's text.
constexpr int kRate = 48000;

// std::norm gives the squared magnitude. Only the first frameSize bins of the 2·frameSize
// transform are kept, dropping the mirrored upper half.
std::vector<float> powerOfTone(int frameSize, double frequency_hz) {
    // The power spectrum the engine hands over: bins 0..FRS-1 of an N = 2·FRS transform.
    const std::vector<double> x = test::tone(2 * frameSize, frequency_hz, 0.5, kRate);
    const auto spectrum = test::dft(x);
    std::vector<float> power(static_cast<size_t>(frameSize));
    for (int k = 0; k < frameSize; ++k) {
        power[size_t(k)] = float(std::norm(spectrum[size_t(k)]));
    }
    return power;
}

// The strict comparison keeps the lowest index on ties, and an empty vector gives 0.
int brightestRow(const std::vector<float>& rows) {
    int best = 0;
    for (int i = 1; i < int(rows.size()); ++i) {
        best = rows[size_t(i)] > rows[size_t(best)] ? i : best;
    }
    return best;
}

TEST(Sonogram, ToneLandsOnItsRow) {
    struct Case {
        int frame_size;
        double frequency_hz;
    };
    const Case cases[] = {{4096, 1000.0}, {4096, 6000.0}, {1024, 3000.0}, {256, 3000.0}};
    for (const Case& c : cases) {
        const std::vector<float> power = powerOfTone(c.frame_size, c.frequency_hz);
        std::vector<float> rows(Sonogram::kHeight);
        Sonogram::columnRows(power.data(), c.frame_size, rows.data());
        // Row i shows the bins around (512 - i)·FRS/512; bin k is k·fs/N Hz.
        const double bin = c.frequency_hz * 2.0 * c.frame_size / kRate;
        // For 4096 and 1000 Hz, bin = 1000·8192/48000 ≈ 170.7. With 512 rows the expected row is
        // 512 − 170.7·512/4096 ≈ 490.7, and the 1.5 tolerance covers landing on a whole row.
        const double row = Sonogram::kHeight - bin * Sonogram::kHeight / c.frame_size;
        EXPECT_NEAR(brightestRow(rows), row, 1.5) << c.frame_size << " " << c.frequency_hz;
        EXPECT_EQ(rows[0], 0.0f);
    }
}

TEST(Sonogram, ColumnMaximumIsTheTopOfThePaletteAndQuietRowsAreBlack) {
    const float* table = fastLogTable();
    struct Case {
        float share; // of the column maximum
        int index;
    };
    // From 65535 the indices fall about 18725 per tenfold drop in share. A share of 1e-4 would
    // fall four steps, below zero, so it must come out as 0, like a zero share.
    const Case cases[] = {{1.0f, 65535}, {0.1f, 46810}, {0.01f, 28086}, {1e-4f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Sonogram::paletteIndex(table, 2.5f * c.share, 2.5f), c.index, 2) << c.share;
    }
}

TEST(Sonogram, NewestColumnIsAtTheRightEdgeAfterTheRingWraps) {
    Sonogram sonogram;
    const std::vector<float> tone = powerOfTone(1024, 2000.0);
    std::vector<float> silent(1024, 0.0f);
    std::vector<float> broken(1024, std::numeric_limits<float>::quiet_NaN());
    // One infinite bin among the NaNs, so both kinds of broken value reach the column.
    broken[5] = std::numeric_limits<float>::infinity();
    // kWidth + 17 tone columns wrap the ring. The silent and broken columns then make kWidth + 19
    // in all, the count checked at the end, and leave the tone as the third-newest column.
    for (int i = 0; i < Sonogram::kWidth + 17; ++i) {
        sonogram.addColumn(tone.data(), 1024);
    }
    sonogram.addColumn(silent.data(), 1024);
    sonogram.addColumn(broken.data(), 1024);
    std::vector<uint32_t> pixels(size_t(Sonogram::kWidth) * Sonogram::kHeight);
    sonogram.copyTo(pixels.data());
    auto lit = [&](int x) {
        int count = 0;
        for (int y = 0; y < Sonogram::kHeight; ++y) {
            count += pixels[size_t(y) * Sonogram::kWidth + size_t(x)] != 0u ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(lit(Sonogram::kWidth - 1), 0); // broken: black
    EXPECT_EQ(lit(Sonogram::kWidth - 2), 0); // silent: black
    EXPECT_GT(lit(Sonogram::kWidth - 3), 0); // the tone
    EXPECT_GT(lit(0), 0);
    EXPECT_EQ(sonogram.columns(), uint64_t(Sonogram::kWidth + 19));
}

TEST(SpectrumAnalyzer, PeakAtTheToneAndDecibelsBelowIt) {
    const int n = 4096;
    SpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.build(n));
    const std::vector<double> x = test::tone(n, 1500.0, 0.5, kRate);
    const std::vector<float> samples(x.begin(), x.end());
    analyzer.analyse(samples.data());
    // 1500·4096/48000 = 128 exactly, so the tone sits on a bin centre and the + 0.5 only guards
    // the rounding.
    const int bin = int(1500.0 * n / kRate + 0.5);
    EXPECT_FLOAT_EQ(analyzer.magnitudes()[bin], analyzer.peak());
    // A bin-centred tone under a Hann window: half its amplitude at the peak.
    EXPECT_NEAR(analyzer.peak(), 0.25, 0.01);
    EXPECT_NEAR(analyzer.decibels(bin), 0.0, 1e-6);
    // Forty bins from the peak lies far outside the Hann window's main lobe, so the level there
    // must be well below the peak.
    EXPECT_LT(analyzer.decibels(bin + 40), -60.0);
    EXPECT_EQ(analyzer.magnitudes()[0], 0.0f);
    char text[32];
    EXPECT_STREQ(frequencyReadout(1500.0, text, sizeof text), "\xc6\x92"
                                                              "1.50kHz");
    EXPECT_STREQ(frequencyReadout(440.4, text, sizeof text), "\xc6\x92"
                                                             "440Hz");
}

} // namespace
} // namespace sonavirex::engine
