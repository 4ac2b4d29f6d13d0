// The spectra stage: packed transforms, odd channel counts, whitening, the
// band mask through whitening, silence and the ζ tracking.

#include "correlation_test_support.h"
#include "engine/correlation/band_mask.h"
#include "engine/pool/worker_pool.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::whiteNoise;

// With 256 samples at 48 kHz the bins are 187.5 Hz apart.
constexpr int kLength = 256; // N

// A MicInput filled with one window of noise per channel (channel c seeded c).
struct FilledInput {
    MicInput input;
    std::vector<std::vector<float>> signals;

    // Each channel gets its own seed (100 + c), so packed channels carry different signals.
    // signals keeps each channel's samples for the reference DFT. A single append of kLength
    // samples fills a channel's whole window.
    FilledInput(int channels, WorkerPool* pool, int sampleRate = 48000) {
        const int slots = pool != nullptr ? pool->threadCount() : 1;
        EXPECT_TRUE(input.build(kLength, channels, sampleRate, slots));
        for (int c = 0; c < channels; ++c) {
            signals.push_back(whiteNoise(kLength, 100u + unsigned(c)));
            input.append(c, signals.back().data(), kLength);
        }
    }
};

// The reference applies the input's own window in double precision and takes a plain DFT. Every
// one of the N bins must match within 1e-3, so packing two channels into one transform must
// separate them back out.
void expectSpectrumMatchesDft(const MicInput& input, const std::vector<float>& signal, int c) {
    std::vector<double> windowed(kLength);
    for (int i = 0; i < kLength; ++i) {
        windowed[size_t(i)] = double(signal[size_t(i)]) * input.window()[i];
    }
    const auto expected = test::dft(windowed);
    const MicChannel& ch = input.channel(c);
    for (int k = 0; k < kLength; ++k) {
        ASSERT_NEAR(ch.spectrumRe[size_t(k)], expected[size_t(k)].real(), 1e-3) << c << " " << k;
        ASSERT_NEAR(ch.spectrumIm[size_t(k)], expected[size_t(k)].imag(), 1e-3) << c << " " << k;
    }
}

TEST(MicInput, TwoChannelsPerTransformGiveEachChannelsOwnSpectrum) {
    // The thread count also sets the slot count inside FilledInput, so both the serial and the
    // pooled spectra paths are checked.
    for (int threads : {1, 2}) {
        WorkerPool pool;
        pool.create(threads);
        // Five channels: two packed pairs and one transformed alone.
        FilledInput filled(5, &pool);
        filled.input.computeSpectra(&pool);
        for (int c = 0; c < 5; ++c) {
            expectSpectrumMatchesDft(filled.input, filled.signals[size_t(c)], c);
        }
    }
}

TEST(MicInput, OddChannelCountTransformsTheLastChannelAlone) {
    FilledInput filled(3, nullptr);
    filled.input.computeSpectra(nullptr);
    expectSpectrumMatchesDft(filled.input, filled.signals[2], 2);
}

TEST(MicInput, WhitenedSpectrumHasUnitMagnitudeAndConjugateSymmetry) {
    FilledInput filled(2, nullptr);
    filled.input.computeSpectra(nullptr);
    const float* re = filled.input.whitenedRe(1);
    const float* im = filled.input.whitenedIm(1);
    // The loop starts at bin 1, and bin 0 is checked on its own below. Real input makes bin N - k
    // the conjugate of bin k, and whitening must keep that symmetry exactly.
    for (int k = 1; k < kLength; ++k) {
        ASSERT_NEAR(re[k] * re[k] + im[k] * im[k], 1.0f, 1e-4f) << k;
    }
    for (int k = 1; k < kLength / 2; ++k) {
        ASSERT_EQ(re[k], re[kLength - k]);
        ASSERT_EQ(im[k], -im[kLength - k]);
    }
    EXPECT_EQ(im[0], 0.0f);
}

TEST(MicInput, DigitalSilenceGivesAZeroWhitenedSpectrum) {
    MicInput input;
    ASSERT_TRUE(input.build(kLength, 2, 48000, 1));
    const auto noise = whiteNoise(kLength, 7);
    input.append(0, noise.data(), kLength);
    // Channel 1 is never appended, so its window stays all zero. Whitening must then give zeros,
    // not values from dividing by a zero magnitude.
    input.computeSpectra(nullptr); // channel 1 stays silent
    for (int k = 0; k < kLength; ++k) {
        ASSERT_EQ(input.whitenedRe(1)[k], 0.0f);
        ASSERT_EQ(input.whitenedIm(1)[k], 0.0f);
    }
}

TEST(MicInput, BandMaskKeepsOutOfBandBinsDownAfterWhitening) {
    FilledInput filled(2, nullptr);
    // 3000 / 187.5 = 16 and 9000 / 187.5 = 48. Bin 30 and its mirror 226 pass at magnitude 1,
    // while bins 5 and 100 are outside and keep kBandStopFactor through whitening.
    filled.input.setBand(3000.0f, 9000.0f); // bins 16..48 of 256 at 48 kHz
    filled.input.computeSpectra(nullptr);
    EXPECT_FALSE(filled.input.fullBand());
    const float* re = filled.input.whitenedRe(0);
    const float* im = filled.input.whitenedIm(0);
    auto magnitude = [&](int k) { return std::hypot(re[k], im[k]); };
    EXPECT_NEAR(magnitude(30), 1.0f, 1e-4f);
    EXPECT_NEAR(magnitude(kLength - 30), 1.0f, 1e-4f);
    EXPECT_NEAR(magnitude(5), kBandStopFactor, 1e-5f);
    EXPECT_NEAR(magnitude(100), kBandStopFactor, 1e-5f);
    // Back to the full band: every bin whitened to 1 again.
    filled.input.setBand(0.0f, 24000.0f);
    filled.input.computeSpectra(nullptr);
    EXPECT_TRUE(filled.input.fullBand());
    EXPECT_NEAR(magnitude(100), 1.0f, 1e-4f);
}

TEST(MicInput, SlidingWindowKeepsTheNewestSamplesInOrder) {
    MicInput input;
    ASSERT_TRUE(input.build(8, 1, 48000, 1));
    const float first[] = {1, 2, 3, 4, 5, 6};
    const float second[] = {7, 8, 9, 10};
    input.append(0, first, 6);
    input.append(0, second, 4);
    // The window holds 8 samples and 10 have arrived, so the two oldest (1 and 2) are dropped and
    // the rest stay in arrival order.
    const float expected[] = {3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(input.channel(0).time[size_t(i)], expected[i]);
    }
    input.resetState();
    EXPECT_EQ(input.channel(0).time[7], 0.0f);
}

TEST(MicInput, ZetaModeTracksAGainBetweenZeroAndOneAndLeavesTheWhitenedSpectrum) {
    FilledInput plain(2, nullptr);
    FilledInput zeta(2, nullptr);
    zeta.input.setZetaMode(true);
    // Each frame appends 64 new samples to both inputs, a quarter of the window, before
    // recomputing, so the zeta tracking runs over four updates.
    for (int frame = 0; frame < 4; ++frame) {
        const auto more = whiteNoise(64, 500u + unsigned(frame));
        for (int c = 0; c < 2; ++c) {
            plain.input.append(c, more.data(), 64);
            zeta.input.append(c, more.data(), 64);
        }
        plain.input.computeSpectra(nullptr);
        zeta.input.computeSpectra(nullptr);
    }
    const MicChannel& ch = zeta.input.channel(0);
    bool someGain = false;
    // Every bin's gain must lie in [0, 1] and its noise estimate must be finite. At least one bin
    // must end with a positive gain.
    for (int k = 0; k < kLength; ++k) {
        ASSERT_GE(ch.gain[size_t(k)], 0.0f);
        ASSERT_LE(ch.gain[size_t(k)], 1.0f);
        ASSERT_TRUE(std::isfinite(ch.noiseEstimator.noise()[k]));
        someGain = someGain || ch.gain[size_t(k)] > 0.0f;
        // Each input measures its own transform plan, and two plans may order
        // their arithmetic differently: equal up to float rounding.
        ASSERT_NEAR(zeta.input.whitenedRe(0)[k], plain.input.whitenedRe(0)[k], 1e-5f);
    }
    EXPECT_TRUE(someGain);
}

} // namespace
} // namespace sonavirex::engine
