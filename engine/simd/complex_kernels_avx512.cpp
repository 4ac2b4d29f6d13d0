// The AVX-512 form of the two-pair cross-spectrum packing: sixteen bins per
// step, the mirrored bins written with the lanes reversed by one permute.
// Built with per-function target attributes; entered only when the processor
// has AVX-512.
#include "engine/simd/complex_kernels.h"

// GCC 12's AVX-512 headers seed their "undefined" vectors from themselves,
// which its own uninitialised-use check then reports inside the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define SONAVIREX_AVX512 __attribute__((target("avx512f")))

namespace sonavirex::Asm_x64::avx512 {

SONAVIREX_AVX512 int VectorFastCrossCorrComplex64(const CrossCorrBlock* b, int h) {
    const __m512i reverse = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 sign = _mm512_set1_ps(-0.0f);
    int k = 1;
    for (; k + 16 <= h; k += 16) {
        const __m512 ar = _mm512_loadu_ps(b->aRe + k), ai = _mm512_loadu_ps(b->aIm + k);
        const __m512 br = _mm512_loadu_ps(b->bRe + k), bi = _mm512_loadu_ps(b->bIm + k);
        const __m512 cr = _mm512_loadu_ps(b->cRe + k), ci = _mm512_loadu_ps(b->cIm + k);
        const __m512 dr = _mm512_loadu_ps(b->dRe + k), di = _mm512_loadu_ps(b->dIm + k);
        const __m512 abRe = _mm512_add_ps(_mm512_mul_ps(ar, br), _mm512_mul_ps(ai, bi));
        const __m512 abIm = _mm512_sub_ps(_mm512_mul_ps(ai, br), _mm512_mul_ps(ar, bi));
        const __m512 cdRe = _mm512_add_ps(_mm512_mul_ps(cr, dr), _mm512_mul_ps(ci, di));
        const __m512 cdIm = _mm512_sub_ps(_mm512_mul_ps(ci, dr), _mm512_mul_ps(cr, di));
        _mm512_storeu_ps(b->outRe + k, _mm512_sub_ps(abRe, cdIm));
        _mm512_storeu_ps(b->outIm + k, _mm512_castsi512_ps(_mm512_xor_si512(
                                           _mm512_castps_si512(_mm512_add_ps(abIm, cdRe)),
                                           _mm512_castps_si512(sign))));
        const int mirror = 2 * h - k - 15;
        _mm512_storeu_ps(b->outRe + mirror,
                         _mm512_permutexvar_ps(reverse, _mm512_add_ps(abRe, cdIm)));
        _mm512_storeu_ps(b->outIm + mirror,
                         _mm512_permutexvar_ps(reverse, _mm512_sub_ps(abIm, cdRe)));
    }
    return finishCrossCorrComplex64(b, k, h);
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
