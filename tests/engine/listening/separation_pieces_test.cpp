// The demixing update bin piece by bin piece against the step-by-step update
// it replaces: the same W and Y to the bit over several frames of random
// microphone signals, for source and microphone counts around the vector
// widths, bin counts that end in a short piece, with and without the pool,
// and with each kernel set the processor runs.

#include "array/layouts/array_layouts.h"
#include "engine/correlation/mic_input.h"
#include "engine/listening/source_separation.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Microphone counts sit around vector widths (8, 15/16/17, 32/33, 64), and source counts run from
// 1 to 17, past 16.
struct Case {
    int mics;
    int sources;
    int fftLength; // bins N/2 + 1: a 1-bin last piece
    int threads;   // 0: no pool
};

// SSE is always listed; AVX2 and AVX-512 are listed only when the processor reports them.
std::vector<Asm_x64::SimdLevel> levels() {
    std::vector<Asm_x64::SimdLevel> all{Asm_x64::SimdLevel::Sse};
    if (Asm_x64::cpuHasAvx2()) {
        all.push_back(Asm_x64::SimdLevel::Avx2);
    }
    if (Asm_x64::cpuHasAvx512()) {
        all.push_back(Asm_x64::SimdLevel::Avx512);
    }
    return all;
}

// Microphones on a spiral in the array plane, any count.
std::vector<array::MicPosition> spiral(int count) {
    std::vector<array::MicPosition> mics;
    for (int i = 0; i < count; ++i) {
        // The radius grows linearly from 0.02 toward 0.32, and the angle turns by a fixed step per
        // microphone, so no two positions coincide.
        const float radius = 0.02f + 0.3f * float(i) / float(count);
        const float angle = 2.39996f * float(i);
        mics.push_back(
            array::MicPosition{radius * std::cos(angle), radius * std::sin(angle), 0.0f});
    }
    return mics;
}

// The shapes are checked first, then all bins of each element are compared as bytes, real and
// imaginary parts separately.
void expectSameBits(const ComplexMatrix& a, const ComplexMatrix& b, const char* what) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.columns(), b.columns());
    for (int r = 0; r < a.rows(); ++r) {
        for (int c = 0; c < a.columns(); ++c) {
            ASSERT_EQ(std::memcmp(a.re(r, c), b.re(r, c), size_t(a.bins()) * sizeof(float)), 0)
                << what << " re " << r << ", " << c;
            ASSERT_EQ(std::memcmp(a.im(r, c), b.im(r, c), size_t(a.bins()) * sizeof(float)), 0)
                << what << " im " << r << ", " << c;
        }
    }
}

TEST(SeparationPieces, SameDemixingAndOutputsAsTheStepByStepUpdate) {
    const Case cases[] = {{16, 1, 256, 2}, {16, 2, 512, 0},  {8, 3, 128, 2},
                          {17, 4, 256, 2}, {32, 7, 512, 2},  {15, 8, 256, 0},
                          {64, 9, 256, 2}, {33, 16, 128, 2}, {24, 17, 256, 2}};
    // The level in force before the test is forced back after every case has run.
    const Asm_x64::SimdLevel previous = Asm_x64::simdLevel();
    for (const Asm_x64::SimdLevel level : levels()) {
        Asm_x64::forceSimdLevel(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Asm_x64::simdLevelName(level) << ": " << c.mics
                                            << " mics, " << c.sources << " sources, N "
                                            << c.fftLength << ", " << c.threads << " threads");
            // With threads 0, p stays null and no pool is created.
            WorkerPool pool;
            WorkerPool* p = nullptr;
            if (c.threads > 0) {
                pool.create(c.threads);
                p = &pool;
            }
            const std::vector<array::MicPosition> mics = spiral(c.mics);
            MicArrayGeometry geometry;
            ASSERT_TRUE(geometry.build(mics));
            MicInput input;
            ASSERT_TRUE(input.build(c.fftLength, c.mics, 48000, 2));
            // The fields are the FFT length, a 48 kHz rate, a 343 m/s speed of sound and the
            // source count.
            const SeparationSetup setup{c.fftLength, 48000, 343.0f, c.sources, 250};
            // The two separations differ only in setStepByStep(true) on steps. Both are built from
            // the same geometry and setup, with the same sources added in the same order.
            SourceSeparation pieces;
            SourceSeparation steps;
            ASSERT_TRUE(pieces.build(geometry, setup, p));
            ASSERT_TRUE(steps.build(geometry, setup, p));
            steps.setStepByStep(true);
            ASSERT_TRUE(pieces.reserve(c.sources) && steps.reserve(c.sources));
            for (int s = 0; s < c.sources; ++s) {
                // Sources sit five to a row, 0.3 apart, and move 0.1 further away with each index.
                // For example, s = 7 is placed at (0.0, -0.1, 2.7).
                const array::MicPosition at{0.3f * float(s % 5) - 0.6f, 0.2f * float(s / 5) - 0.3f,
                                            2.0f + 0.1f * float(s)};
                ASSERT_TRUE(pieces.addSource(s, at, s));
                ASSERT_TRUE(steps.addSource(s, at, s));
            }
            // The seed follows the case, for example 16 mics and 1 source give 1601.
            std::mt19937 random(uint32_t(c.mics * 100 + c.sources));
            std::normal_distribution<float> noise(0.0f, 0.3f);
            std::vector<float> samples(size_t(c.fftLength));
            // A large step so that the update moves W far from its start.
            const SeparationParameters parameters{0.05f, 0.5f, 0};
            // Each frame appends fftLength fresh samples per channel. Both separations read the
            // same input, so any difference comes from their update paths.
            for (int frame = 0; frame < 4; ++frame) {
                for (int ch = 0; ch < c.mics; ++ch) {
                    for (float& v : samples) {
                        v = noise(random);
                    }
                    input.append(ch, samples.data(), c.fftLength);
                }
                input.computeSpectra(p);
                // update is true on every frame, so W moves on each frame and a difference would
                // grow from frame to frame.
                pieces.run(input, parameters, true, p);
                steps.run(input, parameters, true, p);
                // W is checked after every frame, so a failure names the first frame where the two
                // parts diverge.
                expectSameBits(pieces.demixing(), steps.demixing(), "W");
                // The buffers are fftLength long, past the bin count, and are compared whole.
                // Entries the spectrum call leaves untouched stay at zero in both.
                std::vector<float> re(size_t(c.fftLength)), im(size_t(c.fftLength));
                std::vector<float> stepRe(re.size()), stepIm(im.size());
                for (int s = 0; s < c.sources; ++s) {
                    pieces.separatedSpectrum(s, re.data(), im.data());
                    steps.separatedSpectrum(s, stepRe.data(), stepIm.data());
                    // Vector equality compares float values, not bits.
                    ASSERT_EQ(re, stepRe) << "Y of source " << s << ", frame " << frame;
                    ASSERT_EQ(im, stepIm) << "Y of source " << s << ", frame " << frame;
                }
            }
        }
    }
    Asm_x64::forceSimdLevel(previous);
}

} // namespace
} // namespace sonavirex::engine
