// The AVX2 clamped complex dot product: 32 bins' real and imaginary sums in
// eight registers over every term, then the next 32; the remaining bins eight
// and then one at a time. Products and sums are not fused (built without
// contraction), so every bin takes the plain kernel's bits.
#include "engine/simd/complex_dot.h"
#include "engine/simd/scalar_clamp.h"

#include <cstddef>
#include <immintrin.h>

// fma is enabled for the target, but the code writes every product and sum as a separate mul and
// add; with contraction off they stay unfused and give the plain bits.
#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

template <int kVectors>
SONAVIREX_AVX2 void sumRun(const ComplexDotBlock* b, int k, __m256 upper, __m256 lower) {
    __m256 re[kVectors];
    __m256 im[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        re[v] = _mm256_loadu_ps(b->outRe + k + 8 * v);
        im[v] = _mm256_loadu_ps(b->outIm + k + 8 * v);
    }
    for (int32_t t = 0; t < b->terms; ++t) {
        const float* aRe = b->aRe[t] + k;
        const float* aIm = b->aIm[t] + k;
        const float* bRe = b->bRe[t] + k;
        const float* bIm = b->bIm[t] + k;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m256 ar = _mm256_loadu_ps(aRe + 8 * v), ai = _mm256_loadu_ps(aIm + 8 * v);
            const __m256 br = _mm256_loadu_ps(bRe + 8 * v), bi = _mm256_loadu_ps(bIm + 8 * v);
            // The order of operations matches the plain arithmetic, re + (ar·br − ai·bi) and im +
            // (ar·bi + ai·br); regrouping would change the bits.
            const __m256 sumRe =
                _mm256_add_ps(re[v], _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi)));
            const __m256 sumIm =
                _mm256_add_ps(im[v], _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
            // min with upper comes before max with lower: a NaN sum passes the min, since the
            // instruction returns its second operand, and the max then turns it into the lower
            // bound.
            re[v] = _mm256_max_ps(_mm256_min_ps(upper, sumRe), lower);
            im[v] = _mm256_max_ps(_mm256_min_ps(upper, sumIm), lower);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        _mm256_storeu_ps(b->outRe + k + 8 * v, re[v]);
        _mm256_storeu_ps(b->outIm + k + 8 * v, im[v]);
    }
}

} // namespace

SONAVIREX_AVX2 void complexDotClamped(const ComplexDotBlock* b, int bins,
                                      const ClampBounds* bounds) {
    const __m256 upper = _mm256_set1_ps(bounds->upper.lane[0]);
    const __m256 lower = _mm256_set1_ps(bounds->lower.lane[0]);
    int k = 0;
    // For example, bins = 45 gives one 32-bin run (0..31), one 8-bin run (32..39), then 40..44 one
    // at a time.
    for (; k + 32 <= bins; k += 32) {
        sumRun<4>(b, k, upper, lower);
    }
    for (; k + 8 <= bins; k += 8) {
        sumRun<1>(b, k, upper, lower);
    }
    const float up = bounds->upper.lane[0];
    const float low = bounds->lower.lane[0];
    // The remaining bins use the same per-term order, with clampLikeSse giving the vector clamp's
    // bits one value at a time.
    for (; k < bins; ++k) {
        float re = b->outRe[k];
        float im = b->outIm[k];
        for (int32_t t = 0; t < b->terms; ++t) {
            const float ar = b->aRe[t][k], ai = b->aIm[t][k];
            const float br = b->bRe[t][k], bi = b->bIm[t][k];
            re = clampLikeSse(re + (ar * br - ai * bi), low, up);
            im = clampLikeSse(im + (ar * bi + ai * br), low, up);
        }
        b->outRe[k] = re;
        b->outIm[k] = im;
    }
}

} // namespace sonavirex::Asm_x64::avx2
