// The AVX-512 one-pass picture: per output row, sixteen map cells at a time,
// the three blends of the row's weights, the clamp, the decibels (worked out,
// or gathered from the table), the palette gather, and the three vectors of
// colours interleaved into 48 pixels by two permutes each. Built with
// per-function target attributes and without floating-point contraction (the
// blends must be the enlargement's to the bit).
#include "engine/simd/colour_enlarge.h"
#include "engine/simd/colour_of.h"
#include "engine/simd/decibel_log_avx512.h"
#include "engine/simd/enlarge_weights.h"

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

constexpr int kCells = 16;

// Pixel r of output vector q is 16q + r of the 48: cell (16q + r) / 3,
// column (16q + r) % 3 of the cell, i.e. lane (16q + r) / 3 of blend vector
// (16q + r) % 3. The first permute takes blends 0 and 1 (lanes 16 up are
// blend 1's), the second puts blend 2's lanes over it.
struct Interleave {
    int32_t firstTwo[3][16];
    int32_t third[3][16];
    uint16_t fromThird[3];
};

constexpr Interleave makeInterleave() {
    Interleave t{};
    for (int q = 0; q < 3; ++q) {
        for (int r = 0; r < 16; ++r) {
            const int at = 16 * q + r;
            t.firstTwo[q][r] = at / 3 + (at % 3 == 1 ? 16 : 0);
            t.third[q][r] = at / 3;
            if (at % 3 == 2) {
                t.fromThird[q] = uint16_t(t.fromThird[q] | (1u << r));
            }
        }
    }
    return t;
}

alignas(64) constexpr Interleave kInterleave = makeInterleave();

struct Constants {
    __m512 upper;
    __m512 hundredth;
    __m512 bottom;
    __m512 scale;
    __m512 one;
    __m512 lastEntry;
};

template <bool kComputed>
SONAVIREX_AVX512 inline __m512i coloursOf(const ColourEnlargeBlock* block, const Constants& k,
                                          __m512 value) {
    // Upper bound first: a NaN passes the minimum and the maximum makes it 0.
    const __m512 clamped = _mm512_max_ps(_mm512_min_ps(k.upper, value), _mm512_setzero_ps());
    const __m512i index = _mm512_cvttps_epi32(_mm512_mul_ps(clamped, k.hundredth));
    __m512 decibels;
    if constexpr (kComputed) {
        decibels = decibelsOfIndices(index);
    } else {
        decibels = _mm512_i32gather_ps(index, block->decibels, 4);
    }
    const __m512 position = _mm512_mul_ps(_mm512_sub_ps(decibels, k.bottom), k.scale);
    const __mmask16 shown = _mm512_cmp_ps_mask(position, k.one, _CMP_GE_OQ);
    const __m512i entry = _mm512_cvttps_epi32(_mm512_min_ps(position, k.lastEntry));
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), shown, entry, block->palette, 4);
}

SONAVIREX_AVX512 inline __m512 blend(const float* w, __m512 s00, __m512 s01, __m512 s10,
                                     __m512 s11) {
    return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(w[0]), s00),
                                                     _mm512_mul_ps(_mm512_set1_ps(w[1]), s01)),
                                       _mm512_mul_ps(_mm512_set1_ps(w[2]), s10)),
                         _mm512_mul_ps(_mm512_set1_ps(w[3]), s11));
}

SONAVIREX_AVX512 inline void storeInterleaved(uint32_t* out, const __m512i colours[3]) {
    for (int q = 0; q < 3; ++q) {
        const __m512i firstTwo = _mm512_permutex2var_epi32(
            colours[0], _mm512_load_si512(kInterleave.firstTwo[q]), colours[1]);
        const __m512i picked =
            _mm512_mask_permutexvar_epi32(firstTwo, kInterleave.fromThird[q],
                                          _mm512_load_si512(kInterleave.third[q]), colours[2]);
        _mm512_storeu_si512(out + 16 * q, picked);
    }
}

// Cells [at, at + kCells) of one output row (weights row i): 3 · kCells pixels.
template <bool kComputed>
SONAVIREX_AVX512 inline void cellsAt(const ColourEnlargeBlock* block, const Constants& k, int i,
                                     const float* top, const float* bottom, uint32_t* out, int at) {
    const __m512 s00 = _mm512_loadu_ps(top + at);
    const __m512 s01 = _mm512_loadu_ps(top + at + 1);
    const __m512 s10 = _mm512_loadu_ps(bottom + at);
    const __m512 s11 = _mm512_loadu_ps(bottom + at + 1);
    __m512i colours[3];
    for (int j = 0; j < 3; ++j) {
        colours[j] =
            coloursOf<kComputed>(block, k, blend(kEnlargeWeights[i][j], s00, s01, s10, s11));
    }
    storeInterleaved(out + size_t(at) * 3, colours);
}

template <bool kComputed>
SONAVIREX_AVX512 void picture(const ColourEnlargeBlock* block) {
    const int width = block->width;
    const int height = block->height;
    const size_t outWidth = size_t(width) * 3;
    const uint32_t blank = pictureColour(block, 0.0f);
    const Constants k{
        _mm512_set1_ps(block->maxValue), _mm512_set1_ps(0.01f), _mm512_set1_ps(block->bottom),
        _mm512_set1_ps(block->scale),    _mm512_set1_ps(1.0f),  _mm512_set1_ps(65535.0f)};
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < 3; ++i) {
            uint32_t* out = block->pixels + (size_t(y) * 3 + size_t(i)) * outWidth;
            if (y + 1 >= height) {
                for (size_t c = 0; c < outWidth; ++c) {
                    out[c] = blank;
                }
                continue;
            }
            const float* top = block->map + size_t(y) * size_t(width);
            const float* bottom = top + width;
            int x = 0;
            for (; x + kCells < width; x += kCells) {
                cellsAt<kComputed>(block, k, i, top, bottom, out, x);
            }
            // The last cells again as one whole vector ending at the last
            // cell (what it writes twice it writes with the same bits).
            if (x + 1 < width && width > kCells) {
                cellsAt<kComputed>(block, k, i, top, bottom, out, width - 1 - kCells);
                x = width - 1;
            }
            for (; x + 1 < width; ++x) {
                for (int j = 0; j < 3; ++j) {
                    const float* w = kEnlargeWeights[i][j];
                    out[size_t(x) * 3 + j] =
                        pictureColour(block, w[0] * top[x] + w[1] * top[x + 1] + w[2] * bottom[x] +
                                                 w[3] * bottom[x + 1]);
                }
            }
            for (size_t c = size_t(width - 1) * 3; c < outWidth; ++c) {
                out[c] = blank;
            }
        }
    }
}

} // namespace

SONAVIREX_AVX512 void colourEnlarge(const ColourEnlargeBlock* block) {
    if (block->decibels != nullptr) {
        picture<false>(block);
    } else {
        picture<true>(block);
    }
}

SONAVIREX_AVX512 void decibelsOfIndices(const int32_t* indices, float* decibels, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        _mm512_storeu_ps(decibels + i, decibelsOfIndices(_mm512_loadu_si512(indices + i)));
    }
    if (i < n) {
        const __mmask16 rest = __mmask16((1u << (n - i)) - 1u);
        _mm512_mask_storeu_ps(decibels + i, rest,
                              decibelsOfIndices(_mm512_maskz_loadu_epi32(rest, indices + i)));
    }
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
