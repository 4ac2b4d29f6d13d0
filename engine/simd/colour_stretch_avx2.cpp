// The AVX2 row of the map over a picture: eight output pixels a step. Their
// two neighbouring values come from one 8-value window of the row by
// permutes where the eight pixels span at most seven columns (any
// enlargement), else by gathers; then the colours (colour_of_avx2.h) and the
// blend in 16-bit lanes. Built without contraction: the values must be the
// plain form's to the bit.
#include "engine/simd/colour_of.h"
#include "engine/simd/colour_of_avx2.h"
#include "engine/simd/colour_stretch.h"

#include <immintrin.h>

#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

constexpr int kLanes = 8;

SONAVIREX_AVX2 inline __m256 valuesAt(const ColourStretchRow* row, int32_t i) {
    const __m256i column = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row->column + i));
    const int32_t first = row->column[i];
    __m256 left;
    __m256 right;
    if (row->column[i + kLanes - 1] - first < kLanes - 1) {
        const __m256 window = _mm256_loadu_ps(row->values + first);
        const __m256i lane = _mm256_sub_epi32(column, _mm256_set1_epi32(first));
        left = _mm256_permutevar8x32_ps(window, lane);
        right = _mm256_permutevar8x32_ps(window, _mm256_add_epi32(lane, _mm256_set1_epi32(1)));
    } else {
        left = _mm256_i32gather_ps(row->values, column, 4);
        right = _mm256_i32gather_ps(row->values + 1, column, 4);
    }
    const __m256 fraction = _mm256_loadu_ps(row->fraction + i);
    return _mm256_add_ps(left, _mm256_mul_ps(fraction, _mm256_sub_ps(right, left)));
}

// Per channel picture + (colour · α + 127) / 255, saturating, on eight bytes'
// worth of 16-bit lanes; t / 255 is (t + 1 + (t >> 8)) >> 8 for t <= 65152.
SONAVIREX_AVX2 inline __m256i scaledChannels(__m256i colour16, __m256i alpha16) {
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(colour16, alpha16), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_srli_epi16(t, 8)), 8);
}

template <StretchBlend kBlend>
SONAVIREX_AVX2 inline __m256i blendColours(__m256i pixel, __m256i colour, __m256i alpha16) {
    const __m256i alphaByte = _mm256_set1_epi32(int32_t(0xff000000u));
    const __m256i kept = _mm256_and_si256(pixel, alphaByte);
    if constexpr (kBlend == StretchBlend::Opaque) {
        return _mm256_or_si256(kept, colour);
    } else if constexpr (kBlend == StretchBlend::KeyBlack) {
        const __m256i none = _mm256_cmpeq_epi32(colour, _mm256_setzero_si256());
        return _mm256_blendv_epi8(_mm256_or_si256(kept, colour), pixel, none);
    } else {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = scaledChannels(_mm256_unpacklo_epi8(colour, zero), alpha16);
        const __m256i high = scaledChannels(_mm256_unpackhi_epi8(colour, zero), alpha16);
        const __m256i sum = _mm256_adds_epu8(pixel, _mm256_packus_epi16(low, high));
        return _mm256_or_si256(kept, _mm256_andnot_si256(alphaByte, sum));
    }
}

template <bool kComputed, StretchBlend kBlend>
SONAVIREX_AVX2 void stretchRow(const ColourStretchRow* row) {
    const ColourConstants k = colourConstants(row->colours);
    const __m256i alpha16 = _mm256_set1_epi16(int16_t(row->alpha));
    const __m256i colourBytes = _mm256_set1_epi32(0x00ffffff);
    const __m256 noColourBelow = _mm256_set1_ps(row->noColourBelow);
    int32_t i = 0;
    for (; i + kLanes <= row->count; i += kLanes) {
        const __m256 values = valuesAt(row, i);
        auto* at = reinterpret_cast<__m256i*>(row->pixels + i);
        if (_mm256_movemask_ps(_mm256_cmp_ps(values, noColourBelow, _CMP_LT_OQ)) == 0xff) {
            // Eight pixels without colour: only an opaque copy changes them.
            if constexpr (kBlend == StretchBlend::Opaque) {
                _mm256_storeu_si256(at, _mm256_andnot_si256(colourBytes, _mm256_loadu_si256(at)));
            }
            continue;
        }
        const __m256i colour =
            _mm256_and_si256(coloursOf<kComputed>(row->colours, k, values), colourBytes);
        _mm256_storeu_si256(at, blendColours<kBlend>(_mm256_loadu_si256(at), colour, alpha16));
    }
    const auto alpha = static_cast<uint32_t>(row->alpha);
    for (; i < row->count; ++i) {
        const uint32_t colour = pictureColour(row->colours, stretchedValue(row, i));
        row->pixels[i] = blendStretched(row->pixels[i], colour, kBlend, alpha);
    }
}

template <bool kComputed>
SONAVIREX_AVX2 void stretchRowOf(const ColourStretchRow* row) {
    switch (row->blend) {
    case StretchBlend::Opaque:
        return stretchRow<kComputed, StretchBlend::Opaque>(row);
    case StretchBlend::KeyBlack:
        return stretchRow<kComputed, StretchBlend::KeyBlack>(row);
    case StretchBlend::Additive:
        return stretchRow<kComputed, StretchBlend::Additive>(row);
    }
}

} // namespace

SONAVIREX_AVX2 void colourStretch(const ColourStretchRow* row) {
    if (row->colours->decibels != nullptr) {
        stretchRowOf<false>(row);
    } else {
        stretchRowOf<true>(row);
    }
}

} // namespace sonavirex::Asm_x64::avx2
