// The AVX-512 row of the map over a picture: sixteen output pixels a step,
// their neighbouring values from one 16-value window of the row by permutes
// where the sixteen pixels span at most fifteen columns, else by gathers; the
// colours sixteen at a time (the decibels worked out or gathered, the palette
// gathered), the blend in the AVX2 form's 16-bit lanes on each half. Built
// without contraction: the values must be the plain form's to the bit.
#include "engine/simd/colour_of.h"
#include "engine/simd/colour_stretch.h"
#include "engine/simd/decibel_log_avx512.h"

// GCC 12's AVX-512 headers seed their "undefined" vectors from themselves,
// which its own uninitialised-use check then reports inside the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define SONAVIREX_AVX512 __attribute__((target("avx512f,avx2")))

namespace sonavirex::Asm_x64::avx512 {
namespace {

constexpr int kLanes = 16;

struct Constants {
    __m512 upper;
    __m512 hundredth;
    __m512 bottom;
    __m512 scale;
    __m512 one;
    __m512 lastEntry;
    __m512 noColourBelow;
};

SONAVIREX_AVX512 inline __m512 valuesAt(const ColourStretchRow* row, int32_t i) {
    const __m512i column = _mm512_loadu_si512(row->column + i);
    const int32_t first = row->column[i];
    __m512 left;
    __m512 right;
    if (row->column[i + kLanes - 1] - first < kLanes - 1) {
        const __m512 window = _mm512_loadu_ps(row->values + first);
        const __m512i lane = _mm512_sub_epi32(column, _mm512_set1_epi32(first));
        left = _mm512_permutexvar_ps(lane, window);
        right = _mm512_permutexvar_ps(_mm512_add_epi32(lane, _mm512_set1_epi32(1)), window);
    } else {
        left = _mm512_i32gather_ps(column, row->values, 4);
        right = _mm512_i32gather_ps(column, row->values + 1, 4);
    }
    const __m512 fraction = _mm512_loadu_ps(row->fraction + i);
    return _mm512_add_ps(left, _mm512_mul_ps(fraction, _mm512_sub_ps(right, left)));
}

template <bool kComputed>
SONAVIREX_AVX512 inline __m512i coloursOf(const ColourEnlargeBlock* colours, const Constants& k,
                                          __m512 value) {
    // Upper bound first: a NaN passes the minimum and the maximum makes it 0.
    const __m512 clamped = _mm512_max_ps(_mm512_min_ps(k.upper, value), _mm512_setzero_ps());
    const __m512i index = _mm512_cvttps_epi32(_mm512_mul_ps(clamped, k.hundredth));
    __m512 decibels;
    if constexpr (kComputed) {
        decibels = decibelsOfIndices(index);
    } else {
        decibels = _mm512_i32gather_ps(index, colours->decibels, 4);
    }
    const __m512 position = _mm512_mul_ps(_mm512_sub_ps(decibels, k.bottom), k.scale);
    const __mmask16 shown = _mm512_cmp_ps_mask(position, k.one, _CMP_GE_OQ);
    const __m512i entry = _mm512_cvttps_epi32(_mm512_min_ps(position, k.lastEntry));
    return _mm512_and_si512(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), shown, entry, colours->palette, 4),
        _mm512_set1_epi32(0x00ffffff));
}

// Per channel picture + (colour · α + 127) / 255, saturating; t / 255 is
// (t + 1 + (t >> 8)) >> 8 for t <= 65152.
SONAVIREX_AVX512 inline __m256i scaledChannels(__m256i colour16, __m256i alpha16) {
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(colour16, alpha16), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_srli_epi16(t, 8)), 8);
}

template <StretchBlend kBlend>
SONAVIREX_AVX512 inline __m256i blendHalf(__m256i pixel, __m256i colour, __m256i alpha16) {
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
SONAVIREX_AVX512 void stretchRow(const ColourStretchRow* row) {
    const ColourEnlargeBlock* colours = row->colours;
    const Constants k{
        _mm512_set1_ps(colours->maxValue), _mm512_set1_ps(0.01f), _mm512_set1_ps(colours->bottom),
        _mm512_set1_ps(colours->scale),    _mm512_set1_ps(1.0f),  _mm512_set1_ps(65535.0f),
        _mm512_set1_ps(row->noColourBelow)};
    const __m256i alpha16 = _mm256_set1_epi16(int16_t(row->alpha));
    int32_t i = 0;
    for (; i + kLanes <= row->count; i += kLanes) {
        const __m512 values = valuesAt(row, i);
        uint32_t* at = row->pixels + i;
        if (_mm512_cmp_ps_mask(values, k.noColourBelow, _CMP_LT_OQ) == 0xffff) {
            // Sixteen pixels without colour: only an opaque copy changes them.
            if constexpr (kBlend == StretchBlend::Opaque) {
                _mm512_storeu_si512(at, _mm512_and_si512(_mm512_loadu_si512(at),
                                                         _mm512_set1_epi32(int32_t(0xff000000u))));
            }
            continue;
        }
        const __m512i colour = coloursOf<kComputed>(colours, k, values);
        for (int half = 0; half < 2; ++half) {
            auto* pixels = reinterpret_cast<__m256i*>(at + 8 * half);
            const __m256i part =
                half == 0 ? _mm512_castsi512_si256(colour) : _mm512_extracti64x4_epi64(colour, 1);
            _mm256_storeu_si256(pixels,
                                blendHalf<kBlend>(_mm256_loadu_si256(pixels), part, alpha16));
        }
    }
    const auto alpha = static_cast<uint32_t>(row->alpha);
    for (; i < row->count; ++i) {
        const uint32_t colour = pictureColour(colours, stretchedValue(row, i));
        row->pixels[i] = blendStretched(row->pixels[i], colour, kBlend, alpha);
    }
}

template <bool kComputed>
SONAVIREX_AVX512 void stretchRowOf(const ColourStretchRow* row) {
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

SONAVIREX_AVX512 void colourStretch(const ColourStretchRow* row) {
    if (row->colours->decibels != nullptr) {
        stretchRowOf<false>(row);
    } else {
        stretchRowOf<true>(row);
    }
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
