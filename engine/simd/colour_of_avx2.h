#pragma once

// The colour of eight map values at once, as pictureColour (colour_of.h)
// gives them: the clamp, the decibels (table gathers, or worked out) and the
// palette gather. Include only in files built without contraction; call only
// from functions that carry the AVX2 target.

#include "engine/simd/colour_enlarge.h"
#include "engine/simd/decibel_log_avx2.h"

#include <immintrin.h>

namespace sonavirex::Asm_x64::avx2 {

struct ColourConstants {
    __m256 upper;
    __m256 hundredth;
    __m256 bottom;
    __m256 scale;
    __m256 one;
    __m256 lastEntry;
};

template <bool kComputed>
__attribute__((target("avx2"))) inline __m256i coloursOf(const ColourEnlargeBlock* block,
                                                         const ColourConstants& k, __m256 value) {
    // Upper bound first: a NaN passes the minimum and the maximum makes it 0.
    const __m256 clamped = _mm256_max_ps(_mm256_min_ps(k.upper, value), _mm256_setzero_ps());
    const __m256i index = _mm256_cvttps_epi32(_mm256_mul_ps(clamped, k.hundredth));
    __m256 decibels;
    if constexpr (kComputed) {
        decibels = decibelsOfIndices(index);
    } else {
        decibels = _mm256_i32gather_ps(block->decibels, index, 4);
    }
    const __m256 position = _mm256_mul_ps(_mm256_sub_ps(decibels, k.bottom), k.scale);
    const __m256 shown = _mm256_cmp_ps(position, k.one, _CMP_GE_OQ);
    const __m256i entry = _mm256_cvttps_epi32(_mm256_min_ps(position, k.lastEntry));
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                       reinterpret_cast<const int*>(block->palette), entry,
                                       _mm256_castps_si256(shown), 4);
}

__attribute__((target("avx2"))) inline ColourConstants
colourConstants(const ColourEnlargeBlock* block) {
    return ColourConstants{
        _mm256_set1_ps(block->maxValue), _mm256_set1_ps(0.01f), _mm256_set1_ps(block->bottom),
        _mm256_set1_ps(block->scale),    _mm256_set1_ps(1.0f),  _mm256_set1_ps(65535.0f)};
}

} // namespace sonavirex::Asm_x64::avx2
