#pragma once

// decibelsOfIndex (decibel_log.h) sixteen lanes at a time, the same
// operations in the same order. Include only in files built without
// contraction and call only from functions that carry the AVX-512 target.

#include "engine/simd/decibel_log.h"

#include <immintrin.h>

namespace sonavirex::Asm_x64::avx512 {

__attribute__((target("avx512f"))) inline __m512 decibelsOfIndices(__m512i index) {
    const __m512 x = _mm512_cvtepi32_ps(index);
    const __m512i bits = _mm512_castps_si512(x);
    __m512i exponent = _mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127));
    __m512i mantissaBits = _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(kMantissaMask)),
                                           _mm512_set1_epi32(kOneBits));
    // Where the mantissa lies above √2 it halves and the exponent grows.
    const __mmask16 above = _mm512_cmpgt_epi32_mask(mantissaBits, _mm512_set1_epi32(kSqrt2Bits));
    mantissaBits =
        _mm512_mask_sub_epi32(mantissaBits, above, mantissaBits, _mm512_set1_epi32(kExponentUnit));
    exponent = _mm512_mask_add_epi32(exponent, above, exponent, _mm512_set1_epi32(1));
    const __m512 m = _mm512_castsi512_ps(mantissaBits);
    const __m512 e = _mm512_cvtepi32_ps(exponent);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 z = _mm512_div_ps(_mm512_sub_ps(m, one), _mm512_add_ps(m, one));
    const __m512 z2 = _mm512_mul_ps(z, z);
    __m512 series =
        _mm512_add_ps(_mm512_mul_ps(z2, _mm512_set1_ps(1.0f / 9.0f)), _mm512_set1_ps(1.0f / 7.0f));
    series = _mm512_add_ps(_mm512_mul_ps(series, z2), _mm512_set1_ps(0.2f));
    series = _mm512_add_ps(_mm512_mul_ps(series, z2), _mm512_set1_ps(1.0f / 3.0f));
    series = _mm512_add_ps(_mm512_mul_ps(series, z2), one);
    const __m512 lnM = _mm512_mul_ps(_mm512_add_ps(z, z), series);
    const __m512 decibels =
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(e, _mm512_set1_ps(kDecibelsPerOctave)),
                                    _mm512_mul_ps(lnM, _mm512_set1_ps(kDecibelsPerNeper))),
                      _mm512_set1_ps(kDecibelOffset));
    // Index 0 (and below) has 0 decibels, as the table's entry 0.
    return _mm512_maskz_mov_ps(_mm512_cmpgt_epi32_mask(index, _mm512_setzero_si512()), decibels);
}

} // namespace sonavirex::Asm_x64::avx512
