// The AVX2 direct map. Per tile: the distances of 128 points to every
// microphone (vectors of 8 points), then, half a tile at a time, for every
// pair the delays of 64 points, rounded as the delay table rounds, and the
// pair's correlation at those lags added to eight running sums. The lags come
// from a 16-float window (two 8-float permutes and a blend by the lag's
// fourth bit), placed as the tile's mode says; lanes too far apart gather.
// Built with per-function target attributes and without floating-point
// contraction (the distances and delays must be the delay table's to the bit).
#include "engine/simd/direct_map.h"

#include <algorithm>
#include <cstddef>
#include <immintrin.h>

#define SONAVIREX_AVX2 __attribute__((target("avx2,fma")))

namespace sonavirex::Asm_x64::avx2 {
namespace {

constexpr int kLanes = 8;
constexpr int kTile = kDirectMapTilePoints;
constexpr int kHalf = kTile / 2;
constexpr int kHalfVectors = kHalf / kLanes;
constexpr int kReach = kDirectMapAvx2WindowReach;

SONAVIREX_AVX2 void tileDistances(const DirectMapBlock* block, int32_t firstPoint,
                                  float* distances) {
    alignas(32) float x[kTile];
    alignas(32) float y[kTile];
    alignas(32) float z[kTile];
    // Lanes past the last point repeat it; their sums are not stored.
    for (int l = 0; l < kTile; ++l) {
        const float* point =
            block->points + 3 * size_t(std::min(firstPoint + l, block->pointCount - 1));
        x[l] = point[0];
        y[l] = point[1];
        z[l] = point[2];
    }
    for (int m = 0; m < block->micCount; ++m) {
        const __m256 mx = _mm256_set1_ps(block->mics[3 * m]);
        const __m256 my = _mm256_set1_ps(block->mics[3 * m + 1]);
        const __m256 mz = _mm256_set1_ps(block->mics[3 * m + 2]);
        for (int v = 0; v < kTile / kLanes; ++v) {
            const __m256 dx = _mm256_sub_ps(_mm256_load_ps(x + kLanes * v), mx);
            const __m256 dy = _mm256_sub_ps(_mm256_load_ps(y + kLanes * v), my);
            const __m256 dz = _mm256_sub_ps(_mm256_load_ps(z + kLanes * v), mz);
            const __m256 squared = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
            _mm256_store_ps(distances + size_t(m) * kTile + kLanes * v, _mm256_sqrt_ps(squared));
        }
    }
}

// round((di - dj) · spm), halves away from zero: ±0.5 by the sign, truncated.
SONAVIREX_AVX2 inline __m256i delayLanes(__m256 di, __m256 dj, __m256 spm) {
    const __m256 x = _mm256_mul_ps(_mm256_sub_ps(di, dj), spm);
    const __m256 offset =
        _mm256_or_ps(_mm256_and_ps(x, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_add_ps(x, offset));
}

SONAVIREX_AVX2 inline int32_t lane0(__m256i lags) {
    return _mm_cvtsi128_si32(_mm256_castsi256_si128(lags));
}

SONAVIREX_AVX2 inline int32_t lane4(__m256i lags) {
    return _mm_cvtsi128_si32(_mm256_extracti128_si256(lags, 1));
}

// The 16-float window (8-aligned) holding every lag within reach of the
// reference; lo holds the floats whose lag has bit 3 clear, hi the others.
struct Window {
    __m256 low;
    __m256 high;
};

SONAVIREX_AVX2 inline Window windowAround(const float* lag0, int32_t reference) {
    const int32_t start = (reference - kReach) & ~7;
    const int32_t swap = start & 8;
    return {_mm256_load_ps(lag0 + start + swap), _mm256_load_ps(lag0 + start + 8 - swap)};
}

SONAVIREX_AVX2 inline __m256 pick(const Window& w, __m256i lags) {
    const __m256 low = _mm256_permutevar8x32_ps(w.low, lags);
    const __m256 high = _mm256_permutevar8x32_ps(w.high, lags);
    return _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(lags, 28)));
}

// Sums over every pair for half kPart of the tile. kShare: 16-point vectors
// per window (the tile's mode), 0 to gather, 16 for a window per 8 points.
template <int kShare, int kPart>
SONAVIREX_AVX2 void sumHalf(const DirectMapBlock* block, const float* distances, __m256* sums) {
    const int mics = block->micCount;
    const __m256 spm = _mm256_set1_ps(block->samplesPerMetre);
    ptrdiff_t pairOrigin = block->lagOrigin;
    // Group of 8-point vectors sharing a window, and the reference point's
    // offset from the group's first point (lane 8 of a 16-point vector
    // alone, else lane 0 of the group's middle 16-point vector).
    constexpr int kGroup = kShare == 0 ? 1 : std::min(2 * kShare, kHalfVectors);
    constexpr int kReferenceOffset = kShare <= 1 ? 8 : 8 * kShare;
    for (int i = 0; i < mics - 1; ++i) {
        const float* di = distances + size_t(i) * kTile + kPart * kHalf;
        for (int j = i + 1; j < mics; ++j, pairOrigin += block->lagStride) {
            const float* lag0 = block->lags + pairOrigin;
            const float* dj = distances + size_t(j) * kTile + kPart * kHalf;
            if constexpr (kShare == kDirectMapWindowPerEight) {
#pragma GCC unroll 8
                for (int v = 0; v < kHalfVectors; ++v) {
                    const __m256i lags = delayLanes(_mm256_load_ps(di + kLanes * v),
                                                    _mm256_load_ps(dj + kLanes * v), spm);
                    sums[v] = _mm256_add_ps(sums[v], pick(windowAround(lag0, lane4(lags)), lags));
                }
            } else if constexpr (kShare == 0) {
#pragma GCC unroll 8
                for (int v = 0; v < kHalfVectors; ++v) {
                    const __m256i lags = delayLanes(_mm256_load_ps(di + kLanes * v),
                                                    _mm256_load_ps(dj + kLanes * v), spm);
                    sums[v] = _mm256_add_ps(sums[v], _mm256_i32gather_ps(lag0, lags, 4));
                }
            } else {
#pragma GCC unroll 8
                for (int g = 0; g < kHalfVectors; g += kGroup) {
                    __m256i lags[kGroup];
#pragma GCC unroll 8
                    for (int v = 0; v < kGroup; ++v) {
                        lags[v] = delayLanes(_mm256_load_ps(di + kLanes * (g + v)),
                                             _mm256_load_ps(dj + kLanes * (g + v)), spm);
                    }
                    // A whole-tile window (kShare 8) is placed by the tile's
                    // point 64, which the first half does not hold.
                    int32_t reference = 0;
                    if constexpr (kShare == 8 && kPart == 0) {
                        reference = lane0(delayLanes(_mm256_load_ps(di + kHalf),
                                                     _mm256_load_ps(dj + kHalf), spm));
                    } else {
                        reference = lane0(lags[kShare == 8 ? 0 : kReferenceOffset / kLanes]);
                    }
                    const Window w = windowAround(lag0, reference);
#pragma GCC unroll 8
                    for (int v = 0; v < kGroup; ++v) {
                        sums[g + v] = _mm256_add_ps(sums[g + v], pick(w, lags[v]));
                    }
                }
            }
        }
    }
}

template <int kShare>
SONAVIREX_AVX2 void sumTile(const DirectMapBlock* block, int32_t firstPoint) {
    for (int part = 0; part < 2; ++part) {
        __m256 sums[kHalfVectors];
        for (__m256& s : sums) {
            s = _mm256_setzero_ps();
        }
        if (part == 0) {
            sumHalf<kShare, 0>(block, block->distances, sums);
        } else {
            sumHalf<kShare, 1>(block, block->distances, sums);
        }
        for (int v = 0; v < kHalfVectors; ++v) {
            const int32_t first = firstPoint + part * kHalf + kLanes * v;
            const int32_t valid = std::min(block->pointCount - first, kLanes);
            if (valid <= 0) {
                return;
            }
            if (valid == kLanes) {
                _mm256_storeu_ps(block->map + first, sums[v]);
            } else {
                alignas(32) float lanes[kLanes];
                _mm256_store_ps(lanes, sums[v]);
                std::copy(lanes, lanes + valid, block->map + first);
            }
        }
    }
}

} // namespace

SONAVIREX_AVX2 void directMap(const DirectMapBlock* block) {
    for (int32_t tile = block->firstTile; tile < block->endTile; ++tile) {
        const int32_t firstPoint = tile * kTile;
        tileDistances(block, firstPoint, block->distances);
        switch (block->tileModes[tile]) {
        case kDirectMapWindowPerTile:
            sumTile<8>(block, firstPoint);
            break;
        case kDirectMapWindowPerFour:
            sumTile<4>(block, firstPoint);
            break;
        case kDirectMapWindowPerTwo:
            sumTile<2>(block, firstPoint);
            break;
        case kDirectMapWindowPerVector:
            sumTile<1>(block, firstPoint);
            break;
        case kDirectMapWindowPerEight:
            sumTile<kDirectMapWindowPerEight>(block, firstPoint);
            break;
        default:
            sumTile<0>(block, firstPoint);
            break;
        }
    }
}

} // namespace sonavirex::Asm_x64::avx2
