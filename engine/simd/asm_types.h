#pragma once

// Shared types of the Asm_x64 kernels. Arrays are 32-bit floats; complex
// vectors are split into a real and an imaginary array of equal length.
// Routines whose name ends in 64 take 16-byte aligned arrays, work four
// elements per step and finish the last n mod 4 one at a time; they return n
// rounded down to a multiple of 4. Clamp bounds and scale factors come as
// 16-byte vectors holding the same value in every lane.

#include <cstdint>

namespace sonavirex::Asm_x64 {

struct alignas(16) Vec4f {
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

constexpr Vec4f splat4(float value) {
    return Vec4f{{value, value, value, value}};
}

struct ClampBounds {
    Vec4f upper;
    Vec4f lower;
};

constexpr ClampBounds clampBounds(float lower, float upper) {
    return ClampBounds{splat4(upper), splat4(lower)};
}

// Two pair cross-spectra packed for one transform.
struct CrossCorrBlock {
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
    const float* cRe;
    const float* cIm;
    const float* dRe;
    const float* dIm;
    float* outRe;
    float* outIm;
};

// Splitting the transform Z of a + j·b into the spectra of a and b.
struct FftTwiceBlock {
    const float* zRe;
    const float* zIm;
    float* aRe;
    float* aIm;
    float* bRe;
    float* bIm;
    int32_t length; // L
};

// Packing two half spectra for one inverse transform.
struct IfftTwiceBlock {
    const float* aRe;
    const float* bRe;
    const float* aIm;
    const float* bIm;
    float* zRe;
    float* zIm;
    int32_t length; // L
};

struct NormalizeBlock {
    const float* re;
    const float* im;
    float* outRe;
    float* outIm;
    const float* power;
    float threshold;
    float epsilon;
    float numerator;
    int32_t length; // L
};

// acc += a·b, or out = a·b.
struct ComplexProductBlock {
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
    float* outRe;
    float* outIm;
};

struct InvRealBlock {
    float* outRe;
    float* outIm;
    const float* x;
};

// The map sum over points [first, end): for point p, start at ccf[bases[p]]
// and walk the P steps of deltas row p (p · P on), adding each value read.
struct MapSumBlock {
    const int32_t* bases;
    float* map;
    int32_t first;
    int32_t end;
    int32_t pairCount; // P
    const uint16_t* deltas;
    const float* ccf;
};

} // namespace sonavirex::Asm_x64
