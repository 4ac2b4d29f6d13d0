// The AVX2 forms of the map sum: eight steps per load, their running
// positions formed by a prefix sum across the lanes, one gather of eight
// correlation values. Compiled with per-function target attributes, so this
// file builds for plain x86-64 and is only entered when the processor has
// AVX2 (see cpuHasAvx2).
#include "engine/simd/map_sum.h"

#include <cstddef>
#include <immintrin.h>

#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

constexpr size_t kPrefetchSteps = 256;

// Offsets of eight pairs' values from the running position, and the total
// step of the eight (broadcast), from eight 16-bit steps.
SONAVIREX_AVX2 inline __m256i inclusiveOffsets(const uint16_t* step, __m256i& total) {
    __m256i d = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step)));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8)); // prefix within each 128-bit half
    const __m256i lowHalfTotal = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(3));
    d = _mm256_add_epi32(d, _mm256_blend_epi32(_mm256_setzero_si256(), lowHalfTotal, 0xF0));
    total = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(7));
    return d;
}

template <int kUnroll>
SONAVIREX_AVX2 void sumEnergy(const MapSumBlock* block) {
    static_assert(kUnroll % 8 == 0);
    constexpr int kGroups = kUnroll / 8;
    constexpr int kSums = kGroups < 2 ? kGroups : 2;
    const size_t pairs = size_t(block->pairCount);
    for (int32_t p = block->first; p < block->end; ++p) {
        const uint16_t* step = block->deltas + size_t(p) * pairs;
        // The base is an index; positions stay relative to it so that eight
        // 32-bit offsets suffice whatever the size of ccf.
        const float* origin = block->ccf + block->bases[p];
        __m256i position = _mm256_setzero_si256();
        __m256 sums[kSums];
        for (__m256& s : sums) {
            s = _mm256_setzero_ps();
        }
        for (size_t n = 0; n < pairs; n += kUnroll) {
            _mm_prefetch(reinterpret_cast<const char*>(step + n + kPrefetchSteps), _MM_HINT_T0);
            for (int g = 0; g < kGroups; ++g) {
                __m256i total;
                const __m256i offsets = inclusiveOffsets(step + n + 8 * g, total);
                const __m256 values =
                    _mm256_i32gather_ps(origin, _mm256_add_epi32(position, offsets), 4);
                position = _mm256_add_epi32(position, total);
                sums[g % kSums] = _mm256_add_ps(sums[g % kSums], values);
            }
        }
        if constexpr (kSums > 1) {
            sums[0] = _mm256_add_ps(sums[0], sums[1]);
        }
        const __m128 four =
            _mm_add_ps(_mm256_castps256_ps128(sums[0]), _mm256_extractf128_ps(sums[0], 1));
        alignas(16) float lane[4];
        _mm_store_ps(lane, four);
        block->map[p] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
}

} // namespace

SONAVIREX_AVX2 void sumEnergy8(const MapSumBlock* block) {
    sumEnergy<8>(block);
}
SONAVIREX_AVX2 void sumEnergy16(const MapSumBlock* block) {
    sumEnergy<16>(block);
}
SONAVIREX_AVX2 void sumEnergy24(const MapSumBlock* block) {
    sumEnergy<24>(block);
}
SONAVIREX_AVX2 void sumEnergy32(const MapSumBlock* block) {
    sumEnergy<32>(block);
}

} // namespace sonavirex::Asm_x64::avx2
