#pragma once

// decibelsOfIndex (decibel_log.h) eight lanes at a time, the same operations
// in the same order. Include only in files built without contraction and
// call only from functions that carry the AVX2 target.

#include "engine/simd/decibel_log.h"

#include <immintrin.h>

namespace sonavirex::Asm_x64::avx2 {

__attribute__((target("avx2"))) inline __m256 decibelsOfIndices(__m256i index) {
    const __m256 x = _mm256_cvtepi32_ps(index);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i exponent = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    const __m256i mantissaBits = _mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi32(kMantissaMask)), _mm256_set1_epi32(kOneBits));
    // All ones where the mantissa lies above √2: it halves, the exponent grows.
    const __m256i above = _mm256_cmpgt_epi32(mantissaBits, _mm256_set1_epi32(kSqrt2Bits));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_sub_epi32(mantissaBits, _mm256_and_si256(above, _mm256_set1_epi32(kExponentUnit))));
    const __m256 e = _mm256_cvtepi32_ps(_mm256_sub_epi32(exponent, above));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 z = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
    const __m256 z2 = _mm256_mul_ps(z, z);
    __m256 series =
        _mm256_add_ps(_mm256_mul_ps(z2, _mm256_set1_ps(1.0f / 9.0f)), _mm256_set1_ps(1.0f / 7.0f));
    series = _mm256_add_ps(_mm256_mul_ps(series, z2), _mm256_set1_ps(0.2f));
    series = _mm256_add_ps(_mm256_mul_ps(series, z2), _mm256_set1_ps(1.0f / 3.0f));
    series = _mm256_add_ps(_mm256_mul_ps(series, z2), one);
    const __m256 lnM = _mm256_mul_ps(_mm256_add_ps(z, z), series);
    const __m256 decibels =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e, _mm256_set1_ps(kDecibelsPerOctave)),
                                    _mm256_mul_ps(lnM, _mm256_set1_ps(kDecibelsPerNeper))),
                      _mm256_set1_ps(kDecibelOffset));
    // Index 0 (and below) has 0 decibels, as the table's entry 0.
    const __m256i positive = _mm256_cmpgt_epi32(index, _mm256_setzero_si256());
    return _mm256_and_ps(decibels, _mm256_castsi256_ps(positive));
}

} // namespace sonavirex::Asm_x64::avx2
