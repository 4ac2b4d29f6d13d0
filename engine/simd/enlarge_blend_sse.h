#pragma once

// The SSE step both 3x enlargements share: for output row i of a cell row,
// the three blends of four neighbouring cells, from the corner rows top and
// bottom at column x. blend[j][c] is sub-column j of cell x + c.

#include "engine/simd/enlarge_weights.h"

#include <xmmintrin.h>

namespace sonavirex::Asm_x64 {

inline void blendFourCellsSse(const float* top, const float* bottom, int x, int i,
                              float (&blend)[3][4]) {
    const __m128 s00 = _mm_loadu_ps(top + x), s01 = _mm_loadu_ps(top + x + 1);
    const __m128 s10 = _mm_loadu_ps(bottom + x), s11 = _mm_loadu_ps(bottom + x + 1);
    for (int j = 0; j < 3; ++j) {
        const float* w = kEnlargeWeights[i][j];
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w[0]), s00),
                                                          _mm_mul_ps(_mm_set1_ps(w[1]), s01)),
                                               _mm_mul_ps(_mm_set1_ps(w[2]), s10)),
                                    _mm_mul_ps(_mm_set1_ps(w[3]), s11));
        _mm_storeu_ps(blend[j], v);
    }
}

} // namespace sonavirex::Asm_x64
