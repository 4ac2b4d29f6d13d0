// The AVX-512 lag-window sums: sixteen lags per vector, up to four vectors
// of lags at a time with their real and imaginary sums in registers, every
// residue's row added with fused multiply-adds. Built with per-function
// target attributes.
#include "engine/simd/lag_window.h"

#include <algorithm>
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

constexpr int kGroup = 4; // vectors of lags summed together

template <int kVectors>
SONAVIREX_AVX512 void sumGroup(const LagWindowBlock* block, int32_t firstLag) {
    __m512 re[kVectors];
    __m512 im[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        re[v] = _mm512_setzero_ps();
        im[v] = _mm512_setzero_ps();
    }
    for (int32_t a = 0; a < block->batches; ++a) {
        const size_t row = size_t(a) * size_t(block->rowStride) + size_t(block->start + firstLag);
        const size_t twiddles = size_t(a) * size_t(block->lagStride) + size_t(firstLag);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m512 yr = _mm512_loadu_ps(block->yRe + row + 16 * v);
            const __m512 yi = _mm512_loadu_ps(block->yIm + row + 16 * v);
            const __m512 wr = _mm512_loadu_ps(block->wRe + twiddles + 16 * v);
            const __m512 wi = _mm512_loadu_ps(block->wIm + twiddles + 16 * v);
            re[v] = _mm512_fnmadd_ps(yi, wi, _mm512_fmadd_ps(yr, wr, re[v]));
            im[v] = _mm512_fmadd_ps(yi, wr, _mm512_fmadd_ps(yr, wi, im[v]));
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        const int32_t t = firstLag + 16 * v;
        const int32_t valid = std::min(block->lags - t, 16);
        if (valid <= 0) {
            break;
        }
        const __mmask16 mask = __mmask16((1u << valid) - 1u);
        _mm512_mask_storeu_ps(block->first + t, mask, re[v]);
        if (block->second != nullptr) {
            _mm512_mask_storeu_ps(block->second + t, mask,
                                  _mm512_sub_ps(_mm512_setzero_ps(), im[v]));
        }
    }
}

} // namespace

SONAVIREX_AVX512 void lagWindow(const LagWindowBlock* block) {
    const int32_t vectors = (block->lags + 15) / 16;
    int32_t v = 0;
    for (; v + kGroup <= vectors; v += kGroup) {
        sumGroup<kGroup>(block, 16 * v);
    }
    switch (vectors - v) {
    case 3:
        sumGroup<3>(block, 16 * v);
        break;
    case 2:
        sumGroup<2>(block, 16 * v);
        break;
    case 1:
        sumGroup<1>(block, 16 * v);
        break;
    default:
        break;
    }
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
