// The separation by stretches of bins (each worker runs the whole frame on
// 64 bins at a time) against stage after stage over the whole matrices: the
// same demixing matrix and outputs to the bit, frame after frame, with
// updates and held frames, for bin counts below, at and between the
// stretches, 1, 3 and 31 sources (31 on the shorter lengths), with and without the pool, either
// product form, on every kernel set the processor runs.

#include "array/layouts/array_layouts.h"
#include "engine/correlation/mic_input.h"
#include "engine/listening/complex_matrix_ops.h"
#include "engine/listening/source_separation.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "matrix_test_support.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// The microphone count is fixed, so only FFT length, sources, pool, form and kernel set vary.
constexpr int kMics = 16;

// One separation with its own geometry and input. The stage and stretch rigs differ only in the
// flag given to useBinStretches.
struct Rig {
    // Returns false at the first build or reserve step that fails. Sources are added afterwards,
    // eight to a row at 3 m depth; for example, s = 30 sits at (0.6, 0.2, 3.0).
    bool build(int fftLength, int sources, bool stretches) {
        const auto mics = array::defaultLayoutForMicCount(kMics)->positions();
        if (!geometry.build(mics) || !input.build(fftLength, kMics, 48000, 1) ||
            !separation.build(geometry, SeparationSetup{fftLength, 48000, 343.0f, sources, 250},
                              nullptr) ||
            !separation.reserve(sources)) {
            return false;
        }
        for (int s = 0; s < sources; ++s) {
            separation.addSource(
                s,
                array::MicPosition{0.25f * float(s % 8) - 0.9f, 0.2f * float(s / 8) - 0.4f, 3.0f},
                s);
        }
        // The stretch choice is set after the sources are added.
        separation.useBinStretches(stretches);
        return true;
    }
    MicArrayGeometry geometry;
    MicInput input;
    SourceSeparation separation;
};

TEST(SeparationStretches, GiveTheBitsOfStageAfterStage) {
    const test::KeptKernelChoice kept;
    WorkerPool pool;
    pool.create(2);
    // 33, 129, 257 and 513 bins: one short stretch, then two, four and eight
    // with the last one a bin longer.
    const int fftLengths[] = {64, 256, 512, 1024};
    for (const Asm_x64::SimdLevel level : test::runnableSimdLevels()) {
        Asm_x64::forceSimdLevel(level);
        // Both product forms are forced in turn, so the stretch path is checked against stage
        // after stage under each.
        for (const MatrixProductForm form :
             {MatrixProductForm::SharedRows, MatrixProductForm::OneElement}) {
            setMatrixProductForm(form);
            for (const int fftLength : fftLengths) {
                for (const int sources : {1, 3, 31}) {
                    if (sources == 31 && fftLength > 256) {
                        continue; // the stretches' tail is covered with fewer sources
                    }
                    // The pool is passed only to run; spectra are computed without it in both
                    // rigs, so their inputs match exactly.
                    for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
                        Rig stages;
                        Rig stretches;
                        ASSERT_TRUE(stages.build(fftLength, sources, false));
                        ASSERT_TRUE(stretches.build(fftLength, sources, true));
                        // The seed follows the case, for example 256 + 3 = 259. Each sample vector
                        // is appended to both rigs.
                        std::mt19937 random(uint32_t(fftLength + sources));
                        std::normal_distribution<float> noise(0.0f, 0.1f);
                        std::vector<float> samples(static_cast<size_t>(fftLength), 0.0f);
                        const std::string what =
                            std::string(Asm_x64::simdLevelName(level)) +
                            (form == MatrixProductForm::SharedRows ? ", shared rows"
                                                                   : ", one element") +
                            ", N " + std::to_string(fftLength) + ", " + std::to_string(sources) +
                            " sources" + (p != nullptr ? ", pool" : "");
                        for (int frame = 0; frame < 4; ++frame) {
                            for (int c = 0; c < kMics; ++c) {
                                for (float& v : samples) {
                                    v = noise(random);
                                }
                                stages.input.append(c, samples.data(), fftLength);
                                stretches.input.append(c, samples.data(), fftLength);
                            }
                            stages.input.computeSpectra(nullptr);
                            stretches.input.computeSpectra(nullptr);
                            const bool update = frame != 2; // one held frame
                            // Frame 2 holds W without an update, so frame 3 also checks that
                            // updates go on identically after a held frame.
                            stages.separation.run(stages.input, SeparationParameters{}, update, p);
                            stretches.separation.run(stretches.input, SeparationParameters{},
                                                     update, p);
                            std::string where;
                            // W has one row per source and one column per microphone.
                            ASSERT_TRUE(test::sameBits(stages.separation.demixing(),
                                                       stretches.separation.demixing(), sources,
                                                       kMics, where))
                                << what << ", frame " << frame << ", W " << where;
                            for (int s = 0; s < sources; ++s) {
                                const size_t n = static_cast<size_t>(fftLength);
                                std::vector<float> re1(n), im1(n), re2(n), im2(n);
                                stages.separation.separatedSpectrum(s, re1.data(), im1.data());
                                stretches.separation.separatedSpectrum(s, re2.data(), im2.data());
                                // The byte count is size * 4, the size of a float, over the whole
                                // fftLength buffer.
                                ASSERT_EQ(std::memcmp(re1.data(), re2.data(), re1.size() * 4), 0)
                                    << what << ", frame " << frame << ", Y of source " << s;
                                ASSERT_EQ(std::memcmp(im1.data(), im2.data(), im1.size() * 4), 0)
                                    << what << ", frame " << frame << ", Y of source " << s;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace sonavirex::engine
