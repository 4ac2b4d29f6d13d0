// The plain one-pass picture and the choice of form. Compiled without
// floating-point contraction, like the enlargement it repeats.
#include "engine/simd/colour_enlarge.h"

#include "engine/simd/colour_of.h"
#include "engine/simd/enlarge_blend_sse.h"
#include "engine/simd/enlarge_weights.h"

#include <cstddef>
#include <xmmintrin.h>

namespace sonavirex::Asm_x64 {
namespace {

uint32_t colourOf(const ColourEnlargeBlock* block, float value) {
    return pictureColour(block, value);
}

} // namespace

// Looks up the decibels of each index one at a time; n of zero or less writes nothing.
void decibelsOfIndicesPlain(const int32_t* indices, float* decibels, int n) {
    for (int i = 0; i < n; ++i) {
        decibels[i] = decibelsOfIndex(indices[i]);
    }
}

void colourEnlargePlain(const ColourEnlargeBlock* block) {
    const int width = block->width;
    const int height = block->height;
    const size_t outWidth = size_t(width) * 3;
    // The colour of value 0 is computed once and used for every cell that has no right or lower
    // neighbour.
    const uint32_t blank = colourOf(block, 0.0f);
    // Output row r comes from map row r / 3 with weight row r % 3, and column c from cell c / 3
    // with weight column c % 3. For example, r = 7 reads map rows 2 and 3 with weight row 1.
    for (size_t r = 0; r < size_t(height) * 3; ++r) {
        uint32_t* out = block->pixels + r * outWidth;
        const int y = int(r / 3);
        const int i = int(r % 3);
        for (size_t c = 0; c < outWidth; ++c) {
            const int x = int(c / 3);
            // A cell in the last map row or column has no neighbour to blend with, so its three
            // pixels in each direction are blank.
            if (y + 1 >= height || x + 1 >= width) {
                out[c] = blank;
                continue;
            }
            const float* top = block->map + size_t(y) * size_t(width);
            const float* bottom = top + width;
            const float* w = kEnlargeWeights[i][c % 3];
            // Summing left to right, with no contraction, keeps the bits identical to the
            // enlargement's.
            out[c] = colourOf(block, w[0] * top[x] + w[1] * top[x + 1] + w[2] * bottom[x] +
                                         w[3] * bottom[x + 1]);
        }
    }
}

void colourEnlargeSse(const ColourEnlargeBlock* block) {
    const int width = block->width;
    const int height = block->height;
    const size_t outWidth = size_t(width) * 3;
    const uint32_t blank = colourOf(block, 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < 3; ++i) {
            uint32_t* out = block->pixels + (size_t(y) * 3 + size_t(i)) * outWidth;
            // The last map row gives three wholly blank output rows.
            if (y + 1 >= height) {
                for (size_t c = 0; c < outWidth; ++c) {
                    out[c] = blank;
                }
                continue;
            }
            const float* top = block->map + size_t(y) * size_t(width);
            const float* bottom = top + width;
            int x = 0;
            // Four cells' three blends at a time, as the enlargement forms
            // them; the colours one at a time.
            for (; x + 4 < width; x += 4) {
                alignas(16) float blend[3][4];
                blendFourCellsSse(top, bottom, x, i, blend);
                uint32_t* cell = out + size_t(x) * 3;
                for (int c = 0; c < 4; ++c) {
                    cell[3 * c] = colourOf(block, blend[0][c]);
                    cell[3 * c + 1] = colourOf(block, blend[1][c]);
                    cell[3 * c + 2] = colourOf(block, blend[2][c]);
                }
            }
            // The leftover cells go one at a time with the same weights and order of additions as
            // the plain form.
            for (; x + 1 < width; ++x) {
                for (int j = 0; j < 3; ++j) {
                    const float* w = kEnlargeWeights[i][j];
                    out[size_t(x) * 3 + j] =
                        colourOf(block, w[0] * top[x] + w[1] * top[x + 1] + w[2] * bottom[x] +
                                            w[3] * bottom[x + 1]);
                }
            }
            // Only the last cell's three pixels remain, and they get the blank colour.
            for (size_t c = size_t(width - 1) * 3; c < outWidth; ++c) {
                out[c] = blank;
            }
        }
    }
}

ColourEnlargeRoutine colourEnlargeFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Sse:
        return &colourEnlargeSse;
    case SimdLevel::Avx2:
        return &avx2::colourEnlarge;
    // Avx512 and any other value take the AVX-512 form.
    default:
        return &avx512::colourEnlarge;
    }
}

ColourEnlargeRoutine selectColourEnlarge() {
    // Reads the set in force at each call; a routine obtained earlier keeps its form after
    // forceSimdLevel.
    return colourEnlargeFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
