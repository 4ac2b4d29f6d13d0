// The AVX-512 clamped complex dot product: 64 bins' real and imaginary sums
// in eight registers over every term, then the next 64; the remaining bins
// sixteen and then one at a time. Products and sums are not fused (built without
// contraction), so every bin takes the plain kernel's bits.
#include "engine/simd/complex_dot.h"
#include "engine/simd/scalar_clamp.h"

#include <cstddef>
// GCC 12's AVX-512 headers seed their "undefined" vectors from themselves,
// which its own uninitialised-use check then reports inside the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define SONAVIREX_AVX512 __attribute__((target("avx512f")))

namespace sonavirex::Asm_x64::avx512 {
namespace {

template <int kVectors>
SONAVIREX_AVX512 void sumRun(const ComplexDotBlock* b, int k, __m512 upper, __m512 lower) {
    __m512 re[kVectors];
    __m512 im[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        re[v] = _mm512_loadu_ps(b->outRe + k + 16 * v);
        im[v] = _mm512_loadu_ps(b->outIm + k + 16 * v);
    }
    for (int32_t t = 0; t < b->terms; ++t) {
        const float* aRe = b->aRe[t] + k;
        const float* aIm = b->aIm[t] + k;
        const float* bRe = b->bRe[t] + k;
        const float* bIm = b->bIm[t] + k;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m512 ar = _mm512_loadu_ps(aRe + 16 * v), ai = _mm512_loadu_ps(aIm + 16 * v);
            const __m512 br = _mm512_loadu_ps(bRe + 16 * v), bi = _mm512_loadu_ps(bIm + 16 * v);
            const __m512 sumRe =
                _mm512_add_ps(re[v], _mm512_sub_ps(_mm512_mul_ps(ar, br), _mm512_mul_ps(ai, bi)));
            const __m512 sumIm =
                _mm512_add_ps(im[v], _mm512_add_ps(_mm512_mul_ps(ar, bi), _mm512_mul_ps(ai, br)));
            re[v] = _mm512_max_ps(_mm512_min_ps(upper, sumRe), lower);
            im[v] = _mm512_max_ps(_mm512_min_ps(upper, sumIm), lower);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        _mm512_storeu_ps(b->outRe + k + 16 * v, re[v]);
        _mm512_storeu_ps(b->outIm + k + 16 * v, im[v]);
    }
}

} // namespace

SONAVIREX_AVX512 void complexDotClamped(const ComplexDotBlock* b, int bins,
                                        const ClampBounds* bounds) {
    const __m512 upper = _mm512_set1_ps(bounds->upper.lane[0]);
    const __m512 lower = _mm512_set1_ps(bounds->lower.lane[0]);
    int k = 0;
    for (; k + 64 <= bins; k += 64) {
        sumRun<4>(b, k, upper, lower);
    }
    for (; k + 16 <= bins; k += 16) {
        sumRun<1>(b, k, upper, lower);
    }
    const float up = bounds->upper.lane[0];
    const float low = bounds->lower.lane[0];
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

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
