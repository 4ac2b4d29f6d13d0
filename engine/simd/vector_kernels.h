#pragma once

// Element-wise kernels for the map renderer and the audio paths. Each has a
// plain reference of the same name in Asm_x64::reference.

#include "engine/simd/asm_types.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

inline constexpr float kMinPositive = 1e-10f;

// state += (input - state) · α, in place (first-order smoothing).
int VectorIntegral64(float* state, const float* input, const Vec4f* alpha, int n);

// Clamps every value to at least 1e-10 in place and returns the minimum and
// maximum of the clamped values (searched from +1e20 and -1e20).
int VectorMinMaxPositive64(float* values, int n, float* outMin, float* outMax);

// Clamps every value to [lower, upper] in place (upper first, then lower).
int VectorCheckOverflow64(float* values, int n, const ClampBounds* bounds);

// In place: v · scale, clamped as above, rounded to nearest and stored as a
// 32-bit integer over the float (read the array back as int32_t).
int VectorFloatToIntAudio64(float* values, int n, const ClampBounds* bounds, const Vec4f* scale);

// Sum of squares of the integers converted to float, accumulated in single
// precision.
void VectorLongSum2(const int32_t* values, float* outSum, int n);

namespace reference {
int VectorIntegral64(float* state, const float* input, const Vec4f* alpha, int n);
int VectorMinMaxPositive64(float* values, int n, float* outMin, float* outMax);
int VectorCheckOverflow64(float* values, int n, const ClampBounds* bounds);
int VectorFloatToIntAudio64(float* values, int n, const ClampBounds* bounds, const Vec4f* scale);
void VectorLongSum2(const int32_t* values, float* outSum, int n);
} // namespace reference

} // namespace sonavirex::Asm_x64
