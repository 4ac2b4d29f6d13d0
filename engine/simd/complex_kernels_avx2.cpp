// The AVX2 form of the two-pair cross-spectrum packing: eight bins per step,
// the mirrored bins written with the lanes reversed by one permute. Built
// with per-function target attributes; entered only when the processor has
// AVX2. The products are not fused, so the bits are the narrow form's.
#include "engine/simd/complex_kernels.h"

#include <immintrin.h>

#define SONAVIREX_AVX2 __attribute__((target("avx2")))

namespace sonavirex::Asm_x64::avx2 {

SONAVIREX_AVX2 int VectorFastCrossCorrComplex64(const CrossCorrBlock* b, int h) {
    const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    int k = 1;
    for (; k + 8 <= h; k += 8) {
        const __m256 ar = _mm256_loadu_ps(b->aRe + k), ai = _mm256_loadu_ps(b->aIm + k);
        const __m256 br = _mm256_loadu_ps(b->bRe + k), bi = _mm256_loadu_ps(b->bIm + k);
        const __m256 cr = _mm256_loadu_ps(b->cRe + k), ci = _mm256_loadu_ps(b->cIm + k);
        const __m256 dr = _mm256_loadu_ps(b->dRe + k), di = _mm256_loadu_ps(b->dIm + k);
        const __m256 abRe = _mm256_add_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi));
        const __m256 abIm = _mm256_sub_ps(_mm256_mul_ps(ai, br), _mm256_mul_ps(ar, bi));
        const __m256 cdRe = _mm256_add_ps(_mm256_mul_ps(cr, dr), _mm256_mul_ps(ci, di));
        const __m256 cdIm = _mm256_sub_ps(_mm256_mul_ps(ci, dr), _mm256_mul_ps(cr, di));
        _mm256_storeu_ps(b->outRe + k, _mm256_sub_ps(abRe, cdIm));
        _mm256_storeu_ps(b->outIm + k, _mm256_xor_ps(_mm256_add_ps(abIm, cdRe), sign));
        const int mirror = 2 * h - k - 7;
        _mm256_storeu_ps(b->outRe + mirror,
                         _mm256_permutevar8x32_ps(_mm256_add_ps(abRe, cdIm), reverse));
        _mm256_storeu_ps(b->outIm + mirror,
                         _mm256_permutevar8x32_ps(_mm256_sub_ps(abIm, cdRe), reverse));
    }
    return finishCrossCorrComplex64(b, k, h);
}

} // namespace sonavirex::Asm_x64::avx2
