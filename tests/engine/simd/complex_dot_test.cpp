// The clamped complex dot product's AVX2 and AVX-512 forms against the plain
// one (one VectorComplexMult64_Ex call per term), to the bit: bins around every vector
// width and the listening stage's 4097, one term up to the 64 microphones,
// values small and large enough to reach the clamp, and a NaN that the clamp
// turns into the lower bound.

#include "engine/simd/complex_dot.h"
#include "kernel_test_support.h"

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

using test::Buffers;
using test::sameBits;

struct Terms {
    std::vector<const float*> aRe, aIm, bRe, bIm;
};

Terms randomTerms(Buffers& buffers, int terms, int bins, float magnitude) {
    Terms t;
    for (int j = 0; j < terms; ++j) {
        t.aRe.push_back(buffers.random(size_t(bins), -magnitude, magnitude));
        t.aIm.push_back(buffers.random(size_t(bins), -magnitude, magnitude));
        t.bRe.push_back(buffers.random(size_t(bins), -magnitude, magnitude));
        t.bIm.push_back(buffers.random(size_t(bins), -magnitude, magnitude));
    }
    return t;
}

TEST(ComplexDot, WideFormsGiveThePlainBits) {
    std::vector<std::pair<ComplexDotRoutine, const char*>> wide;
    if (cpuHasAvx2()) {
        wide.emplace_back(&avx2::complexDotClamped, "avx2");
    }
    if (cpuHasAvx512()) {
        wide.emplace_back(&avx512::complexDotClamped, "avx512");
    }
    if (wide.empty()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n) {
        lengths.push_back(n); // 4k .. 4k+3, 8k .. 8k+7, 16k .. 16k+15, 32k ..
    }
    for (int n : {63, 64, 65, 95, 96, 97, 127, 128, 129, 4097}) {
        lengths.push_back(n);
    }
    const ClampBounds bounds = clampBounds(-1e9f, 1e9f);
    unsigned seed = 1;
    for (int bins : lengths) {
        for (int terms : {1, 2, 5, 31, 64}) {
            // 1e5: products of 1e10 reach the clamp.
            for (float magnitude : {1.0f, 1e5f}) {
                Buffers buffers(seed++);
                Terms t = randomTerms(buffers, terms, bins, magnitude);
                if (bins > 3 && terms > 1) {
                    const_cast<float*>(t.aRe[1])[bins - 2] = NAN;
                }
                float* plainRe = buffers.random(size_t(bins));
                float* plainIm = buffers.random(size_t(bins));
                float* startRe = buffers.copy(plainRe, size_t(bins));
                float* startIm = buffers.copy(plainIm, size_t(bins));
                ComplexDotBlock block{t.aRe.data(), t.aIm.data(), t.bRe.data(), t.bIm.data(),
                                      terms,        plainRe,      plainIm};
                complexDotClampedPlain(&block, bins, &bounds);
                for (const auto& [form, name] : wide) {
                    float* wideRe = buffers.copy(startRe, size_t(bins));
                    float* wideIm = buffers.copy(startIm, size_t(bins));
                    block.outRe = wideRe;
                    block.outIm = wideIm;
                    form(&block, bins, &bounds);
                    ASSERT_TRUE(sameBits(wideRe, plainRe, size_t(bins)))
                        << name << ": " << bins << " bins, " << terms << " terms, magnitude "
                        << magnitude;
                    ASSERT_TRUE(sameBits(wideIm, plainIm, size_t(bins)))
                        << name << ": " << bins << " bins, " << terms << " terms, magnitude "
                        << magnitude;
                }
            }
        }
    }
}

TEST(ComplexDot, ClampHoldsAfterEveryTerm) {
    // Two terms: +2e9 then -1.5e9. Clamped after the first, the sum ends at
    // -0.5e9, not at 0.5e9 as an unclamped sum would.
    Buffers buffers(7);
    const int bins = 37;
    float* aRe = buffers.zeros(bins);
    float* aIm = buffers.zeros(bins);
    float* one = buffers.zeros(bins);
    float* minus = buffers.zeros(bins);
    for (int k = 0; k < bins; ++k) {
        aRe[k] = 2e9f;
        one[k] = 1.0f;
        minus[k] = -0.75f;
    }
    const float* aRes[] = {aRe, aRe};
    const float* aIms[] = {aIm, aIm};
    const float* bRes[] = {one, minus};
    const float* bIms[] = {aIm, aIm};
    const ClampBounds bounds = clampBounds(-1e9f, 1e9f);
    for (ComplexDotRoutine form : {complexDotFor(SimdLevel::Sse), complexDotFor(cpuSimdLevel())}) {
        float* re = buffers.zeros(bins);
        float* im = buffers.zeros(bins);
        const ComplexDotBlock block{aRes, aIms, bRes, bIms, 2, re, im};
        form(&block, bins, &bounds);
        for (int k = 0; k < bins; ++k) {
            ASSERT_EQ(re[k], -0.5e9f) << k;
            ASSERT_EQ(im[k], 0.0f) << k;
        }
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
