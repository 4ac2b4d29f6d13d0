// The AVX-512 direct map. Per tile: the distances of 128 points to every
// microphone (vectors of 16 points), then for every pair and vector the
// delays, rounded as the delay table rounds, and the pair's correlation at
// those lags added to the vector's running sums. Built with per-function
// target attributes and without floating-point contraction (the distances and
// delays must be the delay table's to the bit).
#include "engine/simd/direct_map.h"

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

constexpr int kLanes = kDirectMapLanes;
constexpr int kVectors = kDirectMapTileVectors;
constexpr int kTile = kDirectMapTilePoints;

// Each point's microphone distances, lanes = points: distances[m · kTile + l].
SONAVIREX_AVX512 void tileDistances(const DirectMapBlock* block, int32_t firstPoint,
                                    float* distances) {
    alignas(64) float x[kTile];
    alignas(64) float y[kTile];
    alignas(64) float z[kTile];
    // Lanes past the last point repeat it; their sums are not stored.
    for (int l = 0; l < kTile; ++l) {
        const float* point =
            block->points + 3 * size_t(std::min(firstPoint + l, block->pointCount - 1));
        x[l] = point[0];
        y[l] = point[1];
        z[l] = point[2];
    }
    for (int m = 0; m < block->micCount; ++m) {
        const __m512 mx = _mm512_set1_ps(block->mics[3 * m]);
        const __m512 my = _mm512_set1_ps(block->mics[3 * m + 1]);
        const __m512 mz = _mm512_set1_ps(block->mics[3 * m + 2]);
        for (int v = 0; v < kVectors; ++v) {
            const __m512 dx = _mm512_sub_ps(_mm512_load_ps(x + kLanes * v), mx);
            const __m512 dy = _mm512_sub_ps(_mm512_load_ps(y + kLanes * v), my);
            const __m512 dz = _mm512_sub_ps(_mm512_load_ps(z + kLanes * v), mz);
            const __m512 squared = _mm512_add_ps(
                _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy)), _mm512_mul_ps(dz, dz));
            _mm512_store_ps(distances + size_t(m) * kTile + kLanes * v, _mm512_sqrt_ps(squared));
        }
    }
}

// round((di - dj) · spm), halves away from zero: ±0.5 by the sign, truncated.
SONAVIREX_AVX512 inline __m512i delayLanes(__m512 di, __m512 dj, __m512 spm) {
    const __m512 x = _mm512_mul_ps(_mm512_sub_ps(di, dj), spm);
    const __m512i half = _mm512_set1_epi32(0x3f000000);
    const __m512i sign = _mm512_set1_epi32(int32_t(0x80000000u));
    // (x & sign) | 0.5 in one ternary-logic step: A = x, B = sign, C = half.
    const __m512 offset =
        _mm512_castsi512_ps(_mm512_ternarylogic_epi32(_mm512_castps_si512(x), sign, half, 0xEA));
    return _mm512_cvttps_epi32(_mm512_add_ps(x, offset));
}

// The 32-float window of a pair's stretch (lag 0 at lag0, 32-aligned) that
// holds every lag within reach of the reference lag. A permute selects by
// the low five bits of the lag, so the halves swap when the window starts at
// an odd multiple of 16.
struct Window {
    __m512 low;
    __m512 high;
};

SONAVIREX_AVX512 inline Window windowAround(const float* lag0, int32_t reference) {
    const int32_t start = (reference - kDirectMapWindowReach) & ~15;
    const int32_t swap = start & 16;
    return {_mm512_load_ps(lag0 + start + swap), _mm512_load_ps(lag0 + start + 16 - swap)};
}

SONAVIREX_AVX512 inline int32_t lane0(__m512i lags) {
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(lags));
}

SONAVIREX_AVX512 inline int32_t lane8(__m512i lags) {
    return _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(lags, 2));
}

template <DirectMapTileMode kMode>
SONAVIREX_AVX512 void sumTile(const DirectMapBlock* block, const float* distances, __m512* sums) {
    const int mics = block->micCount;
    const __m512 spm = _mm512_set1_ps(block->samplesPerMetre);
    ptrdiff_t pairOrigin = block->lagOrigin;
    for (int i = 0; i < mics - 1; ++i) {
        __m512 di[kVectors];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            di[v] = _mm512_load_ps(distances + size_t(i) * kTile + kLanes * v);
        }
        for (int j = i + 1; j < mics; ++j, pairOrigin += block->lagStride) {
            const float* lag0 = block->lags + pairOrigin;
            const float* dj = distances + size_t(j) * kTile;
            __m512i lags[kVectors];
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                lags[v] = delayLanes(di[v], _mm512_load_ps(dj + kLanes * v), spm);
            }
            if constexpr (kMode != kDirectMapGather) {
                // Groups of kMode vectors; each group's window is placed by
                // the lag of its middle point (lane 0 of its middle vector,
                // or lane 8 of a vector alone).
                constexpr int kShare = int(kMode);
#pragma GCC unroll 8
                for (int g = 0; g < kVectors; g += kShare) {
                    const int32_t reference =
                        kShare == 1 ? lane8(lags[g]) : lane0(lags[g + kShare / 2]);
                    const Window w = windowAround(lag0, reference);
#pragma GCC unroll 8
                    for (int v = g; v < g + kShare; ++v) {
                        sums[v] =
                            _mm512_add_ps(sums[v], _mm512_permutex2var_ps(w.low, lags[v], w.high));
                    }
                }
            } else {
#pragma GCC unroll 8
                for (int v = 0; v < kVectors; ++v) {
                    sums[v] = _mm512_add_ps(sums[v], _mm512_i32gather_ps(lags[v], lag0, 4));
                }
            }
        }
    }
}

} // namespace

SONAVIREX_AVX512 void directMap(const DirectMapBlock* block) {
    for (int32_t tile = block->firstTile; tile < block->endTile; ++tile) {
        const int32_t firstPoint = tile * kTile;
        tileDistances(block, firstPoint, block->distances);
        __m512 sums[kVectors];
        for (__m512& s : sums) {
            s = _mm512_setzero_ps();
        }
        switch (block->tileModes[tile]) {
        case kDirectMapWindowPerTile:
            sumTile<kDirectMapWindowPerTile>(block, block->distances, sums);
            break;
        case kDirectMapWindowPerFour:
            sumTile<kDirectMapWindowPerFour>(block, block->distances, sums);
            break;
        case kDirectMapWindowPerTwo:
            sumTile<kDirectMapWindowPerTwo>(block, block->distances, sums);
            break;
        case kDirectMapWindowPerVector:
            sumTile<kDirectMapWindowPerVector>(block, block->distances, sums);
            break;
        default:
            sumTile<kDirectMapGather>(block, block->distances, sums);
            break;
        }
        for (int v = 0; v < kVectors; ++v) {
            const int32_t first = firstPoint + kLanes * v;
            const int32_t valid = std::min(block->pointCount - first, kLanes);
            if (valid <= 0) {
                break;
            }
            _mm512_mask_storeu_ps(block->map + first, __mmask16((1u << valid) - 1u), sums[v]);
        }
    }
}

} // namespace sonavirex::Asm_x64::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
