// Correlating only the lag window against whole rows, the reference: the
// same kept lags to float rounding for every sub-length, for windows that
// straddle lag 0, lie on one side of it or wrap more than once, and a
// correlator on the lag-window path keeps the whole-row path's values and
// peaks on delayed copies.

#include "correlation_test_support.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/complex_kernels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::argMax;

// Rows hold kLength * hiRes lags, so with hiRes 1 a row spans lags -512..511, the limits reached
// by the windows {-512, -400} and {500, 511} below.
constexpr int kLength = 1024; // N

// Microphones carrying one noise, each delayed by its own lag, through the
// spectra stage into a correlator with the given lag range and path.
struct Correlated {
    MicInput input;
    CrossCorrelator correlator;

    // The order is needed: spectra are computed before setInput hands each channel's whitened
    // spectrum to the correlator, and correlate runs last. The slot count is the pool's thread
    // count, or 1 when pool is null, and both builds get the same value.
    Correlated(const std::vector<int>& delays, int hiRes, int32_t minDelay, int32_t maxDelay,
               CorrelationPath path, WorkerPool* pool) {
        const int mics = static_cast<int>(delays.size());
        const int slots = pool != nullptr ? pool->threadCount() : 1;
        EXPECT_TRUE(input.build(kLength, mics, 48000, slots));
        const auto source = test::whiteNoise(4 * kLength, 11);
        for (int m = 0; m < mics; ++m) {
            const auto signal = test::delayed(source, kLength, kLength, delays[size_t(m)]);
            input.append(m, signal.data(), kLength);
        }
        input.computeSpectra(pool);
        // The path field selects whole-row correlation or lag-window correlation. Either way, each
        // pair keeps maxDelay - minDelay + 1 lags.
        CorrelatorShape shape{kLength, hiRes, 48000, minDelay, maxDelay, Weighting::None, path};
        EXPECT_TRUE(correlator.build(test::lineGeometry(mics), shape, slots));
        for (int m = 0; m < mics; ++m) {
            correlator.setInput(m, input.whitenedRe(m), input.whitenedIm(m));
        }
        correlator.correlate(pool);
    }
};

TEST(LagWindow, EverySubLengthKeepsTheWholeRowsLags) {
    struct Window {
        int32_t min;
        int32_t max;
    };
    // Straddling 0, wider than 64 (wraps twice with L = 32), one side only,
    // touching the row's ends.
    for (const Window w : {Window{-40, 37}, Window{-150, 120}, Window{3, 90}, Window{-77, -2},
                           Window{-512, -400}, Window{500, 511}}) {
        // The whole-row correlator with this window is the reference. Its ccf holds one run of s
        // kept lags per pair, in pair-list order.
        const Correlated whole({0, 5, 17, 9, 30}, 1, w.min, w.max, CorrelationPath::WholeRows,
                               nullptr);
        const CrossCorrelator& reference = whole.correlator;
        ASSERT_FALSE(reference.lagWindowOnly());
        // s counts the kept lags, for example 37 - (-40) + 1 = 78 for the first window.
        const int32_t s = w.max - w.min + 1;
        for (int length : {16, 32, 64, 128, 512}) {
            LagWindowTransform window;
            ASSERT_TRUE(window.build(reference.correlationLength(), w.min, s, 1, 0.0, length))
                << length;
            EXPECT_EQ(window.subLength(), length);
            // Re-run the correlator's packing for each pair couple and compare.
            const CrossCorrelator& c = reference;
            std::vector<float> first(static_cast<size_t>(s));
            std::vector<float> second(static_cast<size_t>(s));
            // Each unit packs pairs 2u and 2u + 1 into one transform. With five microphones there
            // are ten pairs, so there are five units. When a pair has no partner, b repeats a so
            // that the block still points at valid inputs.
            for (int unit = 0; unit < (c.pairCount() + 1) / 2; ++unit) {
                const MicPair a = test::lineGeometry(5).pair(2 * unit);
                const bool alone = 2 * unit + 1 >= c.pairCount();
                const MicPair b = alone ? a : test::lineGeometry(5).pair(2 * unit + 1);
                platform::AlignedArray<float> re;
                platform::AlignedArray<float> im;
                ASSERT_TRUE(re.allocate(size_t(c.correlationLength())));
                ASSERT_TRUE(im.allocate(size_t(c.correlationLength())));
                // The block reads the correlator's own stored inputs for both pairs, so this test
                // checks the window transform on the same data the correlator used.
                const Asm_x64::CrossCorrBlock block{c.inputRe(a.first),  c.inputIm(a.first),
                                                    c.inputRe(a.second), c.inputIm(a.second),
                                                    c.inputRe(b.first),  c.inputIm(b.first),
                                                    c.inputRe(b.second), c.inputIm(b.second),
                                                    re.data(),           im.data()};
                // The kernel is called with half the correlation length. It leaves the packed
                // product of the two pairs in re and im, and window.rows then splits that product
                // into two runs of s lags.
                Asm_x64::VectorFastCrossCorrComplex64(&block, c.correlationLength() / 2);
                window.rows(re.data(), im.data(), 0, first.data(), second.data());
                for (int32_t k = 0; k < s; ++k) {
                    // Pair 2u's reference run starts at 2u * s, and pair 2u + 1's run follows it,
                    // s values later.
                    const float* run = c.ccf() + size_t(2 * unit) * size_t(s);
                    ASSERT_NEAR(first[size_t(k)], run[k], 2e-3f)
                        << "window " << w.min << ".." << w.max << " L " << length << " lag " << k;
                    if (!alone) {
                        ASSERT_NEAR(second[size_t(k)], run[size_t(s) + size_t(k)], 2e-3f)
                            << "window " << w.min << ".." << w.max << " L " << length;
                    }
                }
            }
        }
    }
}

TEST(LagWindow, CorrelatorOnTheWindowPathMatchesWholeRowsAndPeaksAtTheDelays) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    const std::vector<int> delays{5, 0, 9, 9, -12, 3};
    for (int hiRes : {1, 2}) {
        // Lags count in steps of 1/hiRes samples, so the reach doubles with hiRes. With hiRes 2
        // the window is -80..80 and s is 161.
        const int32_t reach = 40 * hiRes;
        const Correlated whole(delays, hiRes, -reach, reach, CorrelationPath::WholeRows, &pool);
        const Correlated window(delays, hiRes, -reach, reach, CorrelationPath::LagWindow, &pool);
        const int32_t s = 2 * reach + 1;
        float largest = 0.0f;
        // The tolerance below is relative: 2e-6 times the largest magnitude found anywhere in the
        // reference ccf.
        for (size_t k = 0; k < size_t(whole.correlator.pairCount()) * size_t(s); ++k) {
            largest = std::max(largest, std::fabs(whole.correlator.ccf()[k]));
        }
        for (size_t k = 0; k < size_t(whole.correlator.pairCount()) * size_t(s); ++k) {
            ASSERT_NEAR(window.correlator.ccf()[k], whole.correlator.ccf()[k], 2e-6f * largest)
                << k;
        }
        for (int n = 0; n < whole.correlator.pairCount(); ++n) {
            const MicPair pair = test::lineGeometry(6).pair(n);
            // Pair (0,1) has delays 5 and 0, so it peaks at 5 with hiRes 1 and at 10 with hiRes 2.
            // Run index argMax minus reach gives the lag.
            const int expected = hiRes * (delays[size_t(pair.first)] - delays[size_t(pair.second)]);
            const float* run = window.correlator.ccf() + size_t(n) * size_t(s);
            EXPECT_EQ(int(argMax(run, size_t(s))) - reach, expected) << "pair " << n;
        }
    }
}

TEST(LagWindow, WholeRowsServeWhenTheWindowIsTheWholeRow) {
    LagWindowTransform window;
    // A window of 2048 lags starting at -1024 covers the whole 2048-lag row. build refuses it and
    // the transform stays inactive, which leaves the whole-row path in use.
    EXPECT_FALSE(window.build(2048, -1024, 2048, 1, 0.0));
    EXPECT_FALSE(window.active());
    // A row too short to split.
    EXPECT_FALSE(window.build(32, -4, 9, 1, 0.0));
}

} // namespace
} // namespace sonavirex::engine
