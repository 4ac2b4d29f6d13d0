/*
 * SSE forms of the element-wise kernels. Each walks the largest multiple of four not above n in
 * four-lane blocks, then finishes the up to three leftover elements with scalar code, and returns
 * that block count. The scalar tails use the helpers from scalar_clamp.h, so NaN and bound
 * handling matches the vector lanes. The tails read only lane 0 of alpha, bounds and scale, while
 * the blocks use all four lanes. Every kernel except VectorLongSum2 uses aligned loads and stores,
 * which require 16-byte alignment of the arrays and parameter lanes.
 */
#include "engine/simd/vector_kernels.h"

#include "engine/simd/scalar_clamp.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace sonavirex::Asm_x64 {
namespace {

inline __m128 clampLanes(__m128 v, __m128 lower, __m128 upper) {
    // Operand order as in clampLikeSse: a NaN survives the minimum and the
    // maximum replaces it with the lower bound.
    return _mm_max_ps(_mm_min_ps(upper, v), lower);
}

// Reduces pairwise in minps operand order, so NaN lanes resolve as they would in the vector code.
inline float horizontalMin(__m128 v) {
    alignas(16) float lane[4];
    _mm_store_ps(lane, v);
    return minLikeSse(minLikeSse(lane[0], lane[1]), minLikeSse(lane[2], lane[3]));
}

inline float horizontalMax(__m128 v) {
    alignas(16) float lane[4];
    _mm_store_ps(lane, v);
    return maxLikeSse(maxLikeSse(lane[0], lane[1]), maxLikeSse(lane[2], lane[3]));
}

} // namespace

int VectorIntegral64(float* state, const float* input, const Vec4f* alpha, int n) {
    const __m128 a = _mm_load_ps(alpha->lane);
    // For n 7 this is 4 and the tail handles elements 4..6; for n below 4 only the tail runs.
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m128 s = _mm_load_ps(state + i);
        _mm_store_ps(state + i,
                     _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(input + i), s), a)));
    }
    for (int i = blocks; i < n; ++i) {
        state[i] = state[i] + (input[i] - state[i]) * alpha->lane[0];
    }
    return blocks;
}

int VectorMinMaxPositive64(float* values, int n, float* outMin, float* outMax) {
    const __m128 floor = _mm_set1_ps(kMinPositive);
    // These are the starting values for the search; with n 0, outMin is 1e20 and outMax is −1e20.
    __m128 lowest = _mm_set1_ps(1e20f);
    __m128 highest = _mm_set1_ps(-1e20f);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        // maxps returns its second operand when the first is NaN, so a NaN value becomes 1e-10, as
        // maxLikeSse does in the tail.
        const __m128 v = _mm_max_ps(_mm_load_ps(values + i), floor);
        _mm_store_ps(values + i, v);
        lowest = _mm_min_ps(lowest, v);
        highest = _mm_max_ps(highest, v);
    }
    // The lanes are reduced before the tail, so the tail continues from the block result.
    float low = horizontalMin(lowest);
    float high = horizontalMax(highest);
    for (int i = blocks; i < n; ++i) {
        values[i] = maxLikeSse(values[i], kMinPositive);
        low = minLikeSse(low, values[i]);
        high = maxLikeSse(high, values[i]);
    }
    *outMin = low;
    *outMax = high;
    return blocks;
}

int VectorCheckOverflow64(float* values, int n, const ClampBounds* bounds) {
    const __m128 upper = _mm_load_ps(bounds->upper.lane);
    const __m128 lower = _mm_load_ps(bounds->lower.lane);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        _mm_store_ps(values + i, clampLanes(_mm_load_ps(values + i), lower, upper));
    }
    for (int i = blocks; i < n; ++i) {
        values[i] = clampLikeSse(values[i], bounds->lower.lane[0], bounds->upper.lane[0]);
    }
    return blocks;
}

int VectorFloatToIntAudio64(float* values, int n, const ClampBounds* bounds, const Vec4f* scale) {
    const __m128 upper = _mm_load_ps(bounds->upper.lane);
    const __m128 lower = _mm_load_ps(bounds->lower.lane);
    const __m128 factor = _mm_load_ps(scale->lane);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        // The value is scaled, then clamped, then converted. For value 0.5, scale 32767 and bounds
        // ±32767, this gives 16383.5, which round-to-nearest-even turns into 16384.
        const __m128 v = clampLanes(_mm_mul_ps(_mm_load_ps(values + i), factor), lower, upper);
        // cvtps2dq rounds by the control word: to nearest on every compute thread.
        _mm_store_si128(reinterpret_cast<__m128i*>(values + i), _mm_cvtps_epi32(v));
    }
    for (int i = blocks; i < n; ++i) {
        const float clamped =
            clampLikeSse(values[i] * scale->lane[0], bounds->lower.lane[0], bounds->upper.lane[0]);
        // lrint follows the current rounding mode, as cvtps2dq does, so the tail and the blocks
        // round alike.
        const auto rounded = static_cast<int32_t>(std::lrint(clamped));
        // The memcpy puts the integer's bits into the float slot without a pointer-cast type pun.
        std::memcpy(values + i, &rounded, sizeof rounded);
    }
    return blocks;
}

void VectorLongSum2(const int32_t* values, float* outSum, int n) {
    __m128 sum = _mm_setzero_ps();
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m128 v =
            _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
        sum = _mm_add_ps(sum, _mm_mul_ps(v, v));
    }
    alignas(16) float lane[4];
    _mm_store_ps(lane, sum);
    // The four lanes are combined before the tail, which then adds in index order.
    float total = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    for (int i = blocks; i < n; ++i) {
        const auto v = static_cast<float>(values[i]);
        total += v * v;
    }
    *outSum = total;
}

} // namespace sonavirex::Asm_x64
