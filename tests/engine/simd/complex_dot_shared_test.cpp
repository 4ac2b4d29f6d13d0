// The shared-operand dot product: every form against complexDotClamped of
// each output alone, to the bit, and with the operands' roles swapped (the
// shared operand as the right-hand factor): bins around every vector width,
// 1 to 4 outputs, one term up to the 64 microphones, values reaching the
// clamp and a NaN.

#include "engine/simd/complex_dot.h"
#include "kernel_test_support.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

using test::Buffers;
using test::sameBits;

// The plain shared form is compared too, since the reference is complexDotClampedPlain run on one
// output at a time.
std::vector<std::pair<ComplexDotSharedRoutine, std::string>> forms() {
    std::vector<std::pair<ComplexDotSharedRoutine, std::string>> all{
        {&complexDotSharedPlain, "plain"}};
    if (cpuHasAvx2()) {
        all.emplace_back(&avx2::complexDotShared, "avx2");
    }
    if (cpuHasAvx512()) {
        all.emplace_back(&avx512::complexDotShared, "avx512");
    }
    return all;
}

// terms arrays of bins values in ±magnitude, held by buffers.
std::vector<const float*> randomTerms(Buffers& buffers, int terms, int bins, float magnitude) {
    std::vector<const float*> t;
    for (int j = 0; j < terms; ++j) {
        t.push_back(buffers.random(size_t(bins), -magnitude, magnitude));
    }
    return t;
}

TEST(ComplexDotShared, EveryFormGivesEachOutputsOwnDotProduct) {
    std::vector<int> lengths;
    // Every length from 1 to 35 covers each remainder left after 4-, 8- and 16-wide vectors, and
    // 63 to 97 add longer runs.
    for (int n = 1; n <= 35; ++n) {
        lengths.push_back(n); // 4k .. 4k+3, 8k .. 8k+7, 16k .. 16k+15
    }
    for (int n : {63, 64, 65, 97}) {
        lengths.push_back(n);
    }
    // Sums are clamped to ±1e9.
    const ClampBounds bounds = clampBounds(-1e9f, 1e9f);
    // The seed advances per case, so each case has its own data.
    unsigned seed = 1;
    for (int bins : lengths) {
        for (int terms : {1, 2, 5, 31, 64}) {
            // From one output up to the most one call can take.
            for (int outputs = 1; outputs <= kDotSharedOutputs; ++outputs) {
                // 1e5: products of 1e10 reach the clamp.
                for (float magnitude : {1.0f, 1e5f}) {
                    Buffers buffers(seed++);
                    const std::vector<const float*> sRe =
                        randomTerms(buffers, terms, bins, magnitude);
                    const std::vector<const float*> sIm =
                        randomTerms(buffers, terms, bins, magnitude);
                    std::vector<std::vector<const float*>> eRe, eIm;
                    std::vector<float*> startRe, startIm, expectRe, expectIm, swapRe, swapIm;
                    for (int o = 0; o < outputs; ++o) {
                        eRe.push_back(randomTerms(buffers, terms, bins, magnitude));
                        eIm.push_back(randomTerms(buffers, terms, bins, magnitude));
                        startRe.push_back(buffers.random(size_t(bins)));
                        startIm.push_back(buffers.random(size_t(bins)));
                    }
                    // A NaN in output 0's second term, at bins − 2 to land in a tail lane, must
                    // come out exactly as the reference gives it; rows of 3 bins or fewer, or
                    // single terms, get none.
                    if (bins > 3 && terms > 1) {
                        const_cast<float*>(eRe[0][1])[bins - 2] = NAN;
                    }
                    // complexDotClampedPlain adds onto what its outputs hold, so each expected
                    // output starts as a copy of that output's start values.
                    for (int o = 0; o < outputs; ++o) {
                        // Each output alone, and with the factors swapped.
                        expectRe.push_back(buffers.copy(startRe[size_t(o)], size_t(bins)));
                        expectIm.push_back(buffers.copy(startIm[size_t(o)], size_t(bins)));
                        const ComplexDotBlock one{sRe.data(),
                                                  sIm.data(),
                                                  eRe[size_t(o)].data(),
                                                  eIm[size_t(o)].data(),
                                                  terms,
                                                  expectRe.back(),
                                                  expectIm.back()};
                        complexDotClampedPlain(&one, bins, &bounds);
                        swapRe.push_back(buffers.copy(startRe[size_t(o)], size_t(bins)));
                        swapIm.push_back(buffers.copy(startIm[size_t(o)], size_t(bins)));
                        // Swapped roles: the shared arrays become the right-hand factor. The
                        // shared form must match this order too, bit for bit.
                        const ComplexDotBlock swapped{eRe[size_t(o)].data(),
                                                      eIm[size_t(o)].data(),
                                                      sRe.data(),
                                                      sIm.data(),
                                                      terms,
                                                      swapRe.back(),
                                                      swapIm.back()};
                        complexDotClampedPlain(&swapped, bins, &bounds);
                    }
                    for (const auto& [form, name] : forms()) {
                        // With fromZero 0 the form adds onto the start values; with 1 it must
                        // ignore them.
                        for (const int fromZero : {0, 1}) {
                            // Zeroed first, so the slots past outputs stay null.
                            ComplexDotSharedBlock block{};
                            block.fromZero = fromZero;
                            block.sharedRe = sRe.data();
                            block.sharedIm = sIm.data();
                            block.terms = terms;
                            block.outputs = outputs;
                            for (int o = 0; o < outputs; ++o) {
                                block.eachRe[o] = eRe[size_t(o)].data();
                                block.eachIm[o] = eIm[size_t(o)].data();
                                block.outRe[o] = buffers.copy(startRe[size_t(o)], size_t(bins));
                                block.outIm[o] = buffers.copy(startIm[size_t(o)], size_t(bins));
                            }
                            form(&block, bins, &bounds);
                            // With fromZero set, the reference sums into zeroed arrays, and start
                            // values that leaked in would show as a difference.
                            if (fromZero != 0) {
                                // What the outputs start from is not read: the
                                // sums equal those into zeroed outputs.
                                for (int o = 0; o < outputs; ++o) {
                                    float* re = buffers.zeros(size_t(bins));
                                    float* im = buffers.zeros(size_t(bins));
                                    const ComplexDotBlock one{sRe.data(),
                                                              sIm.data(),
                                                              eRe[size_t(o)].data(),
                                                              eIm[size_t(o)].data(),
                                                              terms,
                                                              re,
                                                              im};
                                    complexDotClampedPlain(&one, bins, &bounds);
                                    ASSERT_TRUE(sameBits(block.outRe[o], re, size_t(bins)))
                                        << name << " from zero: " << bins << " bins, " << terms
                                        << " terms, output " << o;
                                    ASSERT_TRUE(sameBits(block.outIm[o], im, size_t(bins)))
                                        << name << " from zero: " << bins << " bins, " << terms
                                        << " terms, output " << o;
                                }
                                // These outputs never held the start values the expectations were
                                // built from, so the comparisons below would not apply.
                                continue;
                            }
                            for (int o = 0; o < outputs; ++o) {
                                const std::string where = name + ": " + std::to_string(bins) +
                                                          " bins, " + std::to_string(terms) +
                                                          " terms, output " + std::to_string(o) +
                                                          " of " + std::to_string(outputs);
                                // Each output is compared whole against its own single-output
                                // result and against the swapped one.
                                ASSERT_TRUE(
                                    sameBits(block.outRe[o], expectRe[size_t(o)], size_t(bins)))
                                    << where;
                                ASSERT_TRUE(
                                    sameBits(block.outIm[o], expectIm[size_t(o)], size_t(bins)))
                                    << where;
                                ASSERT_TRUE(
                                    sameBits(block.outRe[o], swapRe[size_t(o)], size_t(bins)))
                                    << where << " (swapped)";
                                ASSERT_TRUE(
                                    sameBits(block.outIm[o], swapIm[size_t(o)], size_t(bins)))
                                    << where << " (swapped)";
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ComplexDotShared, SelectionFollowsTheKernelSet) {
    // There is no SSE shared form: the SSE level gets the plain one.
    EXPECT_EQ(complexDotSharedFor(SimdLevel::Sse), &complexDotSharedPlain);
    EXPECT_EQ(complexDotSharedFor(SimdLevel::Avx2), &avx2::complexDotShared);
    EXPECT_EQ(complexDotSharedFor(SimdLevel::Avx512), &avx512::complexDotShared);
}

} // namespace
} // namespace sonavirex::Asm_x64
