// The AVX2 one-pass picture: per output row, eight map cells at a time, the
// three blends of the row's weights, the clamp, the decibel and palette reads
// (gathers), and the three vectors of colours interleaved into 24 pixels.
// Built with per-function target attributes and without floating-point
// contraction (the blends must be the enlargement's to the bit).
#include "engine/simd/colour_enlarge.h"
#include "engine/simd/colour_of.h"
#include "engine/simd/colour_of_avx2.h"
#include "engine/simd/decibel_log_avx2.h"
#include "engine/simd/enlarge_weights.h"

#include <cstddef>
#include <immintrin.h>

#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

constexpr int kCells = 8;

// Pixel p of output vector q is 8q + p of the 24: cell (8q + p) / 3, column
// (8q + p) % 3 of the cell, which is lane (8q + p) / 3 of blend vector
// (8q + p) % 3.
struct Interleave {
    int32_t lane[3][8];
    int32_t fromSecond[3][8]; // all ones where the pixel comes from blend 1
    int32_t fromThird[3][8];  // ... from blend 2
};

constexpr Interleave makeInterleave() {
    Interleave t{};
    for (int q = 0; q < 3; ++q) {
        for (int p = 0; p < 8; ++p) {
            const int at = 8 * q + p;
            t.lane[q][p] = at / 3;
            t.fromSecond[q][p] = at % 3 == 1 ? -1 : 0;
            t.fromThird[q][p] = at % 3 == 2 ? -1 : 0;
        }
    }
    return t;
}

alignas(32) constexpr Interleave kInterleave = makeInterleave();

SONAVIREX_AVX2 inline __m256 blend(const float* w, __m256 s00, __m256 s01, __m256 s10, __m256 s11) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(w[0]), s00),
                                                     _mm256_mul_ps(_mm256_set1_ps(w[1]), s01)),
                                       _mm256_mul_ps(_mm256_set1_ps(w[2]), s10)),
                         _mm256_mul_ps(_mm256_set1_ps(w[3]), s11));
}

SONAVIREX_AVX2 inline void storeInterleaved(uint32_t* out, const __m256i colours[3]) {
    for (int q = 0; q < 3; ++q) {
        const __m256i lane =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleave.lane[q]));
        const __m256i first = _mm256_permutevar8x32_epi32(colours[0], lane);
        const __m256i second = _mm256_permutevar8x32_epi32(colours[1], lane);
        const __m256i third = _mm256_permutevar8x32_epi32(colours[2], lane);
        __m256i picked = _mm256_blendv_epi8(
            first, second,
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleave.fromSecond[q])));
        picked = _mm256_blendv_epi8(
            picked, third,
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleave.fromThird[q])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * q), picked);
    }
}

// Cells [at, at + kCells) of one output row (weights row i): 3 · kCells pixels.
template <bool kComputed>
SONAVIREX_AVX2 inline void cellsAt(const ColourEnlargeBlock* block, const ColourConstants& k, int i,
                                   const float* top, const float* bottom, uint32_t* out, int at) {
    const __m256 s00 = _mm256_loadu_ps(top + at);
    const __m256 s01 = _mm256_loadu_ps(top + at + 1);
    const __m256 s10 = _mm256_loadu_ps(bottom + at);
    const __m256 s11 = _mm256_loadu_ps(bottom + at + 1);
    __m256i colours[3];
    for (int j = 0; j < 3; ++j) {
        colours[j] =
            coloursOf<kComputed>(block, k, blend(kEnlargeWeights[i][j], s00, s01, s10, s11));
    }
    storeInterleaved(out + size_t(at) * 3, colours);
}

template <bool kComputed>
SONAVIREX_AVX2 void picture(const ColourEnlargeBlock* block) {
    const int width = block->width;
    const int height = block->height;
    const size_t outWidth = size_t(width) * 3;
    const uint32_t blank = pictureColour(block, 0.0f);
    const ColourConstants k = colourConstants(block);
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

SONAVIREX_AVX2 void colourEnlarge(const ColourEnlargeBlock* block) {
    if (block->decibels != nullptr) {
        picture<false>(block);
    } else {
        picture<true>(block);
    }
}

SONAVIREX_AVX2 void decibelsOfIndices(const int32_t* indices, float* decibels, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i));
        _mm256_storeu_ps(decibels + i, decibelsOfIndices(index));
    }
    for (; i < n; ++i) {
        decibels[i] = decibelsOfIndex(indices[i]);
    }
}

} // namespace sonavirex::Asm_x64::avx2
