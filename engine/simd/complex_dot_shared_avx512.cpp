// The AVX-512 clamped dot product of up to four outputs sharing one operand:
// 16 bins of every output's sums in registers over all the terms, the
// shared terms loaded once for all outputs; the remaining bins one at a time.
// Products and sums are not fused (built without contraction), so every bin
// takes the plain kernel's bits.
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

template <int kOutputs>
SONAVIREX_AVX512 void sharedRun(const ComplexDotSharedBlock* b, int k, __m512 upper, __m512 lower) {
    __m512 re[kOutputs];
    __m512 im[kOutputs];
    for (int o = 0; o < kOutputs; ++o) {
        re[o] = b->fromZero != 0 ? _mm512_setzero_ps() : _mm512_loadu_ps(b->outRe[o] + k);
        im[o] = b->fromZero != 0 ? _mm512_setzero_ps() : _mm512_loadu_ps(b->outIm[o] + k);
    }
    for (int32_t t = 0; t < b->terms; ++t) {
        const __m512 ar = _mm512_loadu_ps(b->sharedRe[t] + k);
        const __m512 ai = _mm512_loadu_ps(b->sharedIm[t] + k);
#pragma GCC unroll 4
        for (int o = 0; o < kOutputs; ++o) {
            const __m512 br = _mm512_loadu_ps(b->eachRe[o][t] + k);
            const __m512 bi = _mm512_loadu_ps(b->eachIm[o][t] + k);
            const __m512 sumRe =
                _mm512_add_ps(re[o], _mm512_sub_ps(_mm512_mul_ps(ar, br), _mm512_mul_ps(ai, bi)));
            const __m512 sumIm =
                _mm512_add_ps(im[o], _mm512_add_ps(_mm512_mul_ps(ar, bi), _mm512_mul_ps(ai, br)));
            re[o] = _mm512_max_ps(_mm512_min_ps(upper, sumRe), lower);
            im[o] = _mm512_max_ps(_mm512_min_ps(upper, sumIm), lower);
        }
    }
    for (int o = 0; o < kOutputs; ++o) {
        _mm512_storeu_ps(b->outRe[o] + k, re[o]);
        _mm512_storeu_ps(b->outIm[o] + k, im[o]);
    }
}

} // namespace

SONAVIREX_AVX512 void complexDotShared(const ComplexDotSharedBlock* b, int bins,
                                       const ClampBounds* bounds) {
    const __m512 upper = _mm512_set1_ps(bounds->upper.lane[0]);
    const __m512 lower = _mm512_set1_ps(bounds->lower.lane[0]);
    int k = 0;
    for (; k + 16 <= bins; k += 16) {
        switch (b->outputs) {
        case 4:
            sharedRun<4>(b, k, upper, lower);
            break;
        case 3:
            sharedRun<3>(b, k, upper, lower);
            break;
        case 2:
            sharedRun<2>(b, k, upper, lower);
            break;
        default:
            sharedRun<1>(b, k, upper, lower);
            break;
        }
    }
    const float up = bounds->upper.lane[0];
    const float low = bounds->lower.lane[0];
    for (; k < bins; ++k) {
        for (int o = 0; o < b->outputs; ++o) {
            float re = b->fromZero != 0 ? 0.0f : b->outRe[o][k];
            float im = b->fromZero != 0 ? 0.0f : b->outIm[o][k];
            for (int32_t t = 0; t < b->terms; ++t) {
                const float ar = b->sharedRe[t][k], ai = b->sharedIm[t][k];
                const float br = b->eachRe[o][t][k], bi = b->eachIm[o][t][k];
                re = clampLikeSse(re + (ar * br - ai * bi), low, up);
                im = clampLikeSse(im + (ar * bi + ai * br), low, up);
            }
            b->outRe[o][k] = re;
            b->outIm[o][k] = im;
        }
    }
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
