/*
 * The plain lag-window sum, and the mapping from a kernel set's SIMD level to the matching form of
 * that sum.
 */
#include "engine/simd/lag_window.h"

#include "engine/simd/asm_module.h"

#include <cstddef>

namespace sonavirex::Asm_x64 {

void lagWindowPlain(const LagWindowBlock* block) {
    for (int32_t t = 0; t < block->lags; ++t) {
        float re = 0.0f;
        float im = 0.0f;
        // The complex product of Y_a at residue start + t with the twiddle for lag t, summed over
        // every batch in order a = 0, 1, and so on.
        for (int32_t a = 0; a < block->batches; ++a) {
            const size_t y = size_t(a) * size_t(block->rowStride) + size_t(block->start + t);
            const size_t w = size_t(a) * size_t(block->lagStride) + size_t(t);
            re += block->yRe[y] * block->wRe[w] - block->yIm[y] * block->wIm[w];
            im += block->yRe[y] * block->wIm[w] + block->yIm[y] * block->wRe[w];
        }
        block->first[t] = re;
        if (block->second != nullptr) {
            block->second[t] = -im;
        }
    }
}

LagWindowRoutine lagWindowFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512:
        return &avx512::lagWindow;
    case SimdLevel::Avx2:
        return &avx2::lagWindow;
    // Every level other than the two vector ones gets the plain loop.
    default:
        return &lagWindowPlain;
    }
}

LagWindowRoutine selectLagWindow() {
    return lagWindowFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
