// Frame synthesis is the oracle's mirror image: windowed analysis frames at
// hop N/2, transformed and handed to the synthesis stage, come back as the
// original signal (the window is power-complementary at hop N/2), one frame
// at a time or two per inverse transform.

#include "engine/correlation/analysis_window.h"
#include "engine/correlation/fft_worker.h"
#include "engine/listening/listening_conversion.h"
#include "engine/listening/spectrum_synthesizer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Transform size. Frames advance by kN / 2 = 128 samples, so each frame overlaps its predecessor
// by half.
constexpr int kN = 256;

// Sums three sinusoids whose amplitudes add to at most 0.6, the peak quoted in the printed
// message. seed changes the frequencies, so the calls with 1.0 and 2.7 give two different signals.
std::vector<float> testSignal(int length, double seed) {
    std::vector<float> x(static_cast<size_t>(length));
    for (int t = 0; t < length; ++t) {
        x[size_t(t)] = float(0.3 * std::sin(0.05 * t * seed) + 0.2 * std::sin(1.3 * t + seed) +
                             0.1 * std::cos(0.31 * t * seed));
    }
    return x;
}

// One analysis chain: the analysis window, a buffer for the windowed samples, and the spectrum in
// re and im. Each test signal needs its own instance because frame overwrites re and im.
struct Analysis {
    platform::AlignedArray<float> window, windowed, zeros, re, im;
    FftWorker fft;
    Analysis() {
        window.allocate(kN);
        windowed.allocate(kN);
        zeros.allocate(kN);
        re.allocate(kN);
        im.allocate(kN);
        fillAnalysisWindow(window.data(), kN);
        fft.create(kN);
    }
    // Multiplies kN samples from start by the window and runs the forward transform with zeros as
    // the second input, leaving the spectrum in re and im. start + kN must not exceed the signal
    // length.
    void frame(const std::vector<float>& x, int start) {
        for (int i = 0; i < kN; ++i) {
            windowed[size_t(i)] = x[size_t(start + i)] * window[size_t(i)];
        }
        fft.forward(windowed.data(), zeros.data(), re.data(), im.data());
    }
};

TEST(FrameSynthesis, ReconstructsItsInputOneOrTwoPerTransform) {
    const int frames = 12;
    // 13 half-frames of 128 samples give 1664 samples, exactly enough for the last frame, at start
    // 11 · 128 = 1408, to read its 256.
    const std::vector<float> a = testSignal(kN / 2 * (frames + 1), 1.0);
    const std::vector<float> b = testSignal(kN / 2 * (frames + 1), 2.7);
    Analysis first;
    Analysis second;
    SpectrumSynthesizer synthesizer;
    ASSERT_TRUE(synthesizer.build(kN));
    // Each output keeps its own overlap state. single is fed by synthesize, and pairA and pairB by
    // the two halves of each synthesizeTwo call.
    ListeningOutput single, pairA, pairB;
    ASSERT_TRUE(single.build(kN, first.window.data()));
    ASSERT_TRUE(pairA.build(kN, first.window.data()));
    ASSERT_TRUE(pairB.build(kN, first.window.data()));
    float worst = 0.0f;
    for (int f = 0; f < frames; ++f) {
        const int start = f * kN / 2;
        first.frame(a, start);
        second.frame(b, start);
        synthesizer.synthesize(first.re.data(), first.im.data(), single);
        synthesizer.synthesizeTwo(first.re.data(), first.im.data(), pairA, second.re.data(),
                                  second.im.data(), pairB);
        if (f == 0) {
            continue; // the first half-frame has no predecessor to complete it
        }
        // After frame f, the first half of the output must equal the input at start. For f = 1,
        // output[0..127] is checked against a[128..255], the span covered by frames 0 and 1
        // together.
        for (int i = 0; i < kN / 2; ++i) {
            const float expectedA = a[size_t(start + i)];
            const float expectedB = b[size_t(start + i)];
            worst = std::max({worst, std::fabs(single.output()[i] - expectedA),
                              std::fabs(pairA.output()[i] - expectedA),
                              std::fabs(pairB.output()[i] - expectedB)});
        }
    }
    std::printf("synthesis: largest reconstruction error %.2e (signal peak 0.6)\n", worst);
    EXPECT_LT(worst, 1e-5f);
}

TEST(FrameSynthesis, ResetSilencesTheRing) {
    Analysis in;
    const std::vector<float> a = testSignal(kN * 2, 1.0);
    SpectrumSynthesizer synthesizer;
    ListeningOutput out;
    ASSERT_TRUE(synthesizer.build(kN));
    ASSERT_TRUE(out.build(kN, in.window.data()));
    in.frame(a, 0);
    // This frame leaves its second half in the output's ring, and the reset that follows must
    // discard it.
    synthesizer.synthesize(in.re.data(), in.im.data(), out);
    out.reset();
    for (int i = 0; i < kN; ++i) {
        in.re[size_t(i)] = in.im[size_t(i)] = 0.0f;
    }
    // A zero spectrum adds nothing, so any non-zero sample below could only come from what the
    // ring kept from the first frame.
    synthesizer.synthesize(in.re.data(), in.im.data(), out);
    for (int i = 0; i < kN / 2; ++i) {
        ASSERT_EQ(out.output()[i], 0.0f);
    }
}

TEST(ListeningConversion, ScalesClampsAndRounds) {
    ListeningConverter converter;
    // build(8) sizes the converter for the eight cases, which are converted in a single call
    // below.
    ASSERT_TRUE(converter.build(8));
    const float full = kListeningFullScale;
    struct Case {
        float in;
        int32_t out;
    };
    // Factor full scale: 1.0 is the largest 16-bit value in the upper half.
    const Case cases[] = {{0.0f, 0},
                          {0.5f, 1073709056},
                          {-0.5f, -1073709056},
                          {1.0f, 2147418112},
                          {3.0f, 2147418112},
                          {-3.0f, -2147418112},
                          {std::numeric_limits<float>::infinity(), 2147418112},
                          {std::numeric_limits<float>::quiet_NaN(), -2147418112}};
    float in[8];
    for (int i = 0; i < 8; ++i) {
        in[i] = cases[i].in;
    }
    // Outputs are scaled by the full-scale factor and rounded, so 0.5 · 2147418112 = 1073709056.
    // Inputs of ±3.0 and infinity clamp to ±2147418112, and NaN is expected to give the negative
    // limit.
    const int32_t* out = converter.convert(in, 8, full);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], cases[i].out) << "input " << cases[i].in;
    }
}

} // namespace
} // namespace sonavirex::engine
