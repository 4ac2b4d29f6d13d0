// The AVX2 lag-window sums: eight lags per vector, up to four vectors
// of lags at a time with their real and imaginary sums in registers, every
// residue's row added with fused multiply-adds. Built with per-function
// target attributes.
#include "engine/simd/lag_window.h"

#include <algorithm>
#include <cstddef>
#include <immintrin.h>

// Expands to a per-function target attribute that enables AVX2 and FMA, so these functions can use
// those intrinsics while the file is built for plain x86-64.
#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

constexpr int kGroup = 4; // vectors of lags summed together

// Writes the first `valid` lanes (1 to 8, since the caller stops at 0 or below). A full vector
// goes out in one unaligned store; a partial one goes through an aligned stack copy, so nothing
// past out + valid is written.
SONAVIREX_AVX2 inline void storeLanes(float* out, int32_t valid, __m256 values) {
    if (valid == 8) {
        _mm256_storeu_ps(out, values);
        return;
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, values);
    std::copy(lanes, lanes + valid, out);
}

// Sums y times w over every batch row for kVectors vectors of eight lags from firstLag. Each load
// reads eight floats per vector whatever `lags` is, and only the stores are cut to the valid
// lanes.
template <int kVectors>
SONAVIREX_AVX2 void sumGroup(const LagWindowBlock* block, int32_t firstLag) {
    __m256 re[kVectors];
    __m256 im[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        re[v] = _mm256_setzero_ps();
        im[v] = _mm256_setzero_ps();
    }
    for (int32_t a = 0; a < block->batches; ++a) {
        const size_t row = size_t(a) * size_t(block->rowStride) + size_t(block->start + firstLag);
        const size_t twiddles = size_t(a) * size_t(block->lagStride) + size_t(firstLag);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m256 yr = _mm256_loadu_ps(block->yRe + row + 8 * v);
            const __m256 yi = _mm256_loadu_ps(block->yIm + row + 8 * v);
            const __m256 wr = _mm256_loadu_ps(block->wRe + twiddles + 8 * v);
            const __m256 wi = _mm256_loadu_ps(block->wIm + twiddles + 8 * v);
            // This is the complex product y·w accumulated over batches: re gets yr·wr − yi·wi, and
            // im gets yr·wi + yi·wr.
            re[v] = _mm256_fnmadd_ps(yi, wi, _mm256_fmadd_ps(yr, wr, re[v]));
            im[v] = _mm256_fmadd_ps(yi, wr, _mm256_fmadd_ps(yr, wi, im[v]));
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        const int32_t t = firstLag + 8 * v;
        // With lags 20 and firstLag 16: v 0 gives t 16 and valid 4; v 1 gives t 24 and valid −4,
        // so the loop stops.
        const int32_t valid = std::min(block->lags - t, 8);
        if (valid <= 0) {
            break;
        }
        storeLanes(block->first + t, valid, re[v]);
        if (block->second != nullptr) {
            // The second output receives the negated imaginary sums.
            storeLanes(block->second + t, valid, _mm256_sub_ps(_mm256_setzero_ps(), im[v]));
        }
    }
}

} // namespace

SONAVIREX_AVX2 void lagWindow(const LagWindowBlock* block) {
    // Rounds up to whole vectors. For lags 45 this gives 6 vectors: one group of four covers lags
    // 0..31, then sumGroup<2> at lag 32 stores 8 lanes and then 5 lanes.
    const int32_t vectors = (block->lags + 7) / 8;
    int32_t v = 0;
    for (; v + kGroup <= vectors; v += kGroup) {
        sumGroup<kGroup>(block, 8 * v);
    }
    switch (vectors - v) {
    case 3:
        sumGroup<3>(block, 8 * v);
        break;
    case 2:
        sumGroup<2>(block, 8 * v);
        break;
    case 1:
        sumGroup<1>(block, 8 * v);
        break;
    default:
        break;
    }
}

} // namespace sonavirex::Asm_x64::avx2
