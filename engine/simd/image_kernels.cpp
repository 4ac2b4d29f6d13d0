/*
 * SSE forms of the picture kernels. The 3x enlargement writes each output sub-row four cells at a
 * time and finishes with a scalar tail. Each mirror copy reverses whole 16-byte vectors of
 * elements, then copies the rest one element at a time.
 */
#include "engine/simd/image_kernels.h"

#include "engine/simd/enlarge_blend_sse.h"
#include "engine/simd/enlarge_weights.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace sonavirex::Asm_x64 {

void expand_and_smoot_image_3x3_x64(const float* src, int width, int height, float* dst) {
    const size_t dstWidth = size_t(width) * 3;
    for (int y = 0; y + 1 < height; ++y) {
        const float* top = src + size_t(y) * width;
        const float* bottom = top + width;
        for (int i = 0; i < 3; ++i) {
            float* out = dst + (size_t(y) * 3 + i) * dstWidth;
            // The vector step reads top[x+1..x+4], so it runs only while x + 4 < width. With width
            // 10 it covers cells 0 to 7, and the tail below takes cell 8, giving width - 1 cells
            // in all.
            int x = 0;
            // Four cells per step; the three blends of each cell are
            // interleaved through a small buffer.
            for (; x + 4 < width; x += 4) {
                alignas(16) float blend[3][4];
                // The blend adds the four weighted corners in the same order as the tail's scalar
                // expression, so both paths round alike.
                blendFourCellsSse(top, bottom, x, i, blend);
                float* cell = out + size_t(x) * 3;
                for (int c = 0; c < 4; ++c) {
                    cell[3 * c] = blend[0][c];
                    cell[3 * c + 1] = blend[1][c];
                    cell[3 * c + 2] = blend[2][c];
                }
            }
            for (; x + 1 < width; ++x) {
                for (int j = 0; j < 3; ++j) {
                    const float* w = kEnlargeWeights[i][j];
                    out[size_t(x) * 3 + j] =
                        w[0] * top[x] + w[1] * top[x + 1] + w[2] * bottom[x] + w[3] * bottom[x + 1];
                }
            }
        }
    }
}

void mirror_memcpy_x64_32bit(void* dst, const void* srcEnd, int n) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* end = static_cast<const unsigned char*>(srcEnd);
    int i = 0;
    // Each step loads the four elements that end i elements before srcEnd and reverses them. With
    // n = 6, one step writes source elements 5 down to 2, and the tail copies 1 and 0.
    for (; i + 4 <= n; i += 4) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - size_t(i + 4) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4),
                         _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; i < n; ++i) {
        std::memcpy(out + size_t(i) * 4, end - size_t(i + 1) * 4, 4);
    }
}

void mirror_memcpy_x64_24bit(void* dst, const void* srcEnd, int n) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* end = static_cast<const unsigned char*>(srcEnd);
    // Three-byte elements get no vector step; each is copied byte by byte.
    for (int i = 0; i < n; ++i) {
        const unsigned char* from = end - size_t(i + 1) * 3;
        out[size_t(i) * 3] = from[0];
        out[size_t(i) * 3 + 1] = from[1];
        out[size_t(i) * 3 + 2] = from[2];
    }
}

void mirror_memcpy_x64_16bit(void* dst, const void* srcEnd, int n) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* end = static_cast<const unsigned char*>(srcEnd);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - size_t(i + 8) * 2));
        // The two word shuffles reverse each 64-bit half, and swapping the halves completes the
        // reversal of all eight elements.
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 2), v);
    }
    for (; i < n; ++i) {
        std::memcpy(out + size_t(i) * 2, end - size_t(i + 1) * 2, 2);
    }
}

void mirror_memcpy_x64_8bit(void* dst, const void* srcEnd, int n) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* end = static_cast<const unsigned char*>(srcEnd);
    for (int i = 0; i < n; ++i) {
        out[i] = end[-1 - i];
    }
}

} // namespace sonavirex::Asm_x64
