/*
 * Scalar references for the SSE kernels. They process every element in index order, using the same
 * operand-order clamping helpers and lane 0 of each parameter vector. Each still returns n & ~3,
 * the SSE forms' block count, even though it handles all n elements. Their sums are accumulated
 * strictly in order, so VectorLongSum2 can round differently from the four-lane SSE sum.
 */
#include "engine/simd/scalar_clamp.h"
#include "engine/simd/vector_kernels.h"

#include <cmath>
#include <cstring>

namespace sonavirex::Asm_x64::reference {

int VectorIntegral64(float* state, const float* input, const Vec4f* alpha, int n) {
    for (int i = 0; i < n; ++i) {
        state[i] = state[i] + (input[i] - state[i]) * alpha->lane[0];
    }
    return n & ~3;
}

int VectorMinMaxPositive64(float* values, int n, float* outMin, float* outMax) {
    // With n 0, these starting values are what reach outMin and outMax, as in the SSE form.
    float lowest = 1e20f;
    float highest = -1e20f;
    for (int i = 0; i < n; ++i) {
        values[i] = maxLikeSse(values[i], kMinPositive);
        lowest = minLikeSse(lowest, values[i]);
        highest = maxLikeSse(highest, values[i]);
    }
    *outMin = lowest;
    *outMax = highest;
    return n & ~3;
}

int VectorCheckOverflow64(float* values, int n, const ClampBounds* bounds) {
    for (int i = 0; i < n; ++i) {
        values[i] = clampLikeSse(values[i], bounds->lower.lane[0], bounds->upper.lane[0]);
    }
    return n & ~3;
}

int VectorFloatToIntAudio64(float* values, int n, const ClampBounds* bounds, const Vec4f* scale) {
    for (int i = 0; i < n; ++i) {
        const float clamped =
            clampLikeSse(values[i] * scale->lane[0], bounds->lower.lane[0], bounds->upper.lane[0]);
        // This rounds in the current rounding mode, matching cvtps2dq in the SSE form.
        const auto rounded = static_cast<int32_t>(std::lrint(clamped));
        std::memcpy(values + i, &rounded, sizeof rounded);
    }
    return n & ~3;
}

void VectorLongSum2(const int32_t* values, float* outSum, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<float>(values[i]);
        sum += v * v;
    }
    *outSum = sum;
}

} // namespace sonavirex::Asm_x64::reference
