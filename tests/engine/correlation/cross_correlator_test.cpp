// The pair correlation: delayed copies peak at their lag (also interpolated),
// the two-pairs-per-transform packing matches pair-by-pair rows, silence
// gives zero rows, and the compaction fills exactly S values for any range.

#include "correlation_test_support.h"
#include "engine/correlation/ccf_compaction.h"
#include "engine/pool/worker_pool.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::argMax;

constexpr int kLength = 1024; // N

// Spectra of microphones carrying the same noise, microphone m delayed by
// delays[m] samples, correlated with the whole row kept: ccf run element k is
// lag -c/2 + k.
struct DelayedCopies {
    MicInput input;
    CrossCorrelator correlator;
    int c = 0;

    DelayedCopies(const std::vector<int>& delays, int hiRes, WorkerPool* pool,
                  std::vector<bool> silent = {}) {
        const int mics = static_cast<int>(delays.size());
        const int slots = pool != nullptr ? pool->threadCount() : 1;
        EXPECT_TRUE(input.build(kLength, mics, 48000, slots));
        const auto source = test::whiteNoise(4 * kLength, 3);
        for (int m = 0; m < mics; ++m) {
            auto signal = test::delayed(source, kLength, kLength, delays[size_t(m)]);
            if (size_t(m) < silent.size() && silent[size_t(m)]) {
                std::fill(signal.begin(), signal.end(), 0.0f);
            }
            input.append(m, signal.data(), kLength);
        }
        input.computeSpectra(pool);
        c = kLength * hiRes;
        CorrelatorShape shape{kLength, hiRes, 48000, -c / 2, c / 2 - 1, Weighting::None};
        EXPECT_TRUE(correlator.build(test::lineGeometry(mics), shape, slots));
        for (int m = 0; m < mics; ++m) {
            correlator.setInput(m, input.whitenedRe(m), input.whitenedIm(m));
        }
        correlator.correlate(pool);
    }

    const float* run(int pair) const { return correlator.ccf() + size_t(pair) * size_t(c); }
    int peakLag(int pair) const { return static_cast<int>(argMax(run(pair), size_t(c))) - c / 2; }
};

TEST(CrossCorrelator, DelayedCopyPeaksAtItsLagAndTheOppositeOrderAtTheNegativeLag) {
    // Pair (0,1): microphone 0 hears the sound 5 samples after microphone 1.
    // Pair (0,2) and (1,2) the other way round.
    for (int threads : {1, 2}) {
        WorkerPool pool;
        pool.create(threads);
        DelayedCopies copies({5, 0, 9, 9}, 1, &pool);
        EXPECT_EQ(copies.peakLag(0), 5);  // (0,1)
        EXPECT_EQ(copies.peakLag(1), -4); // (0,2)
        EXPECT_EQ(copies.peakLag(3), -9); // (1,2)
        EXPECT_EQ(copies.peakLag(5), 0);  // (2,3)
        EXPECT_GT(copies.correlator.gflops(), 0.0);
    }
}

TEST(CrossCorrelator, HiResTwoPeaksAtTwiceTheLagOfARowTwiceAsLong) {
    DelayedCopies copies({5, 0}, 2, nullptr);
    EXPECT_EQ(copies.c, 2 * kLength);
    EXPECT_EQ(copies.peakLag(0), 10);
}

TEST(CrossCorrelator, PeakOfAWhitenedDelayedCopyIsNearlyTheBinCount) {
    DelayedCopies copies({0, 0}, 1, nullptr);
    // All bins at unit magnitude and in phase: the zero lag sums c ones, less
    // the little the window's edges decorrelate.
    EXPECT_NEAR(copies.run(0)[copies.c / 2], float(kLength), 0.02f * kLength);
}

TEST(CrossCorrelator, SilentChannelGivesZeroRowsForAllItsPairs) {
    DelayedCopies copies({0, 3, 6}, 1, nullptr, {false, true, false});
    // Zero up to the rounding of the partner pair sharing the transform (a
    // correlating pair peaks near c = 1024).
    for (int pair : {0, 2}) { // (0,1) and (1,2)
        for (int k = 0; k < copies.c; ++k) {
            ASSERT_NEAR(copies.run(pair)[k], 0.0f, 1e-4f) << pair;
        }
    }
    EXPECT_EQ(copies.peakLag(1), -6); // (0,2) still correlates
}

TEST(CrossCorrelator, OddPairCountCorrelatesTheLastPairAlone) {
    // Three microphones give three pairs; the last one has no partner.
    DelayedCopies three({0, 2, 7}, 1, nullptr);
    DelayedCopies two({2, 7}, 1, nullptr);
    for (int k = 0; k < three.c; ++k) {
        ASSERT_NEAR(three.run(2)[k], two.run(0)[k], 1e-3f) << k;
    }
    EXPECT_EQ(three.peakLag(2), -5);
}

TEST(CrossCorrelator, PackedPairsMatchTheDefiningSum) {
    // row[τ] = Σ_k W_i(k)·conj(W_j(k))·e^(+2πi·kτ/c), checked at a few lags.
    DelayedCopies copies({1, 4, 0, 2}, 1, nullptr);
    const int c = copies.c;
    for (int pair : {0, 3, 5}) {
        const MicPair mics = test::lineGeometry(4).pair(pair);
        for (int tau : {-7, 0, 3, 100}) {
            double sum = 0.0;
            for (int k = 0; k < c; ++k) {
                const std::complex<double> wi(copies.correlator.inputRe(mics.first)[k],
                                              copies.correlator.inputIm(mics.first)[k]);
                const std::complex<double> wj(copies.correlator.inputRe(mics.second)[k],
                                              copies.correlator.inputIm(mics.second)[k]);
                sum += (wi * std::conj(wj) *
                        std::polar(1.0, 2.0 * 3.14159265358979323846 * k * tau / c))
                           .real();
            }
            EXPECT_NEAR(copies.run(pair)[c / 2 + tau], sum, 0.05) << pair << " " << tau;
        }
    }
}

TEST(CrossCorrelator, WeightingScalesTheInputsByTheirFrequencyWeight) {
    MicInput input;
    ASSERT_TRUE(input.build(256, 2, 48000, 1));
    const auto noise = test::whiteNoise(256, 11);
    input.append(0, noise.data(), 256);
    input.append(1, noise.data(), 256);
    input.computeSpectra(nullptr);
    CrossCorrelator correlator;
    CorrelatorShape shape{256, 2, 48000, -10, 10, Weighting::A};
    ASSERT_TRUE(correlator.build(test::lineGeometry(2), shape, 1));
    correlator.setInput(0, input.whitenedRe(0), input.whitenedIm(0));
    const int c = correlator.correlationLength();
    ASSERT_EQ(c, 512);
    for (int k : {1, 50, 128}) {
        EXPECT_FLOAT_EQ(correlator.inputRe(0)[k], input.whitenedRe(0)[k] * correlator.weights()[k]);
        // The upper half of the spectrum moves to the end of the padded buffer.
        EXPECT_FLOAT_EQ(correlator.inputRe(0)[c - k],
                        input.whitenedRe(0)[256 - k] * correlator.weights()[c - k]);
    }
    for (int k = 129; k < c - 128; ++k) {
        ASSERT_EQ(correlator.inputRe(0)[k], 0.0f) << k;
    }
}

struct CompactionCase {
    int32_t minDelay;
    int32_t runLength;
};

TEST(CcfCompaction, EveryRangeFillsExactlyItsRunByTheModuloRule) {
    const int32_t c = 16;
    std::vector<float> row(c);
    std::iota(row.begin(), row.end(), 0.0f);
    const CompactionCase cases[] = {
        {-3, 7},  // the usual range around zero
        {2, 5},   // all positive
        {-9, 4},  // all negative
        {-5, 40}, // longer than the row: wraps more than once
        {-35, 3}, // further out than one row
    };
    for (const CompactionCase& k : cases) {
        std::vector<float> run(size_t(k.runLength) + 1, -1.0f);
        compactRow(row.data(), c, k.minDelay, k.runLength, run.data());
        for (int32_t i = 0; i < k.runLength; ++i) {
            const int32_t index = ((k.minDelay + i) % c + c) % c;
            ASSERT_EQ(run[size_t(i)], float(index)) << k.minDelay << " " << i;
        }
        EXPECT_EQ(run[size_t(k.runLength)], -1.0f) << "wrote past the run";
    }
}

} // namespace
} // namespace sonavirex::engine

namespace sonavirex::engine {
namespace {

// The hand-outs in tiles of microphones and in the pair list's order give
// every pair the same row to the bit, on both paths, with and without the
// pool, for microphone counts across several tiles (and an odd pair count).
TEST(CrossCorrelator, TiledHandOutsGiveThePairListOrdersRows) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    for (const int mics : {2, 7, 19, 24}) {
        std::vector<int> delays(static_cast<size_t>(mics), 0);
        for (int m = 0; m < mics; ++m) {
            delays[size_t(m)] = (m * 7) % 23 - 11;
        }
        for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
            DelayedCopies copies(delays, 1, p);
            CrossCorrelator& correlator = copies.correlator;
            const size_t count = size_t(correlator.pairCount()) * size_t(correlator.runLength());
            correlator.useTiledOrder(false);
            correlator.correlate(p);
            const std::vector<float> listOrder(correlator.ccf(), correlator.ccf() + count);
            correlator.useTiledOrder(true);
            std::fill(correlator.ccf(), correlator.ccf() + count, -1.0f);
            correlator.correlate(p);
            ASSERT_EQ(std::memcmp(listOrder.data(), correlator.ccf(), count * sizeof(float)), 0)
                << mics << " microphones" << (p != nullptr ? ", pool" : "");
            EXPECT_EQ(copies.peakLag(correlator.pairCount() - 1),
                      delays[size_t(mics - 2)] - delays[size_t(mics - 1)]);
        }
    }
}

} // namespace
} // namespace sonavirex::engine
