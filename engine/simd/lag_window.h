#pragma once

// The last step of a correlation row computed only over its lag window. The
// row's transform of length c = R · L is split by residue: Y_a, a = 0..R-1,
// is the L-point transform of every R-th packed bin starting at a, and lag τ
// of the row is Σ_a w(a, τ) · Y_a(τ mod L) with the twiddle
// w(a, τ) = e^(-2πi·a·τ/c). Y_a is stored as a row of rowStride values
// (u = 0 .. L-1, then at least 15 more that are read but never used). One
// call sums a run of lags whose residues u0, u0 + 1, ... do not wrap past L,
// sixteen lags at a time. The real part is the first pair's row, the negated
// imaginary part the second's (the packing of two pairs per transform).

#include "engine/simd/asm_module.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

struct LagWindowBlock {
    const float* yRe; // R rows of rowStride values
    const float* yIm;
    int32_t rowStride;
    int32_t start;    // u0: the residue of the run's first lag (start + lags <= L)
    const float* wRe; // the run's twiddles: w(a, first lag + t) at a · lagStride + t
    const float* wIm;
    int32_t lagStride; // floats per twiddle row
    int32_t batches;   // R
    int32_t lags;      // t = 0 .. lags-1
    float* first;      // lags values: the real parts
    float* second;     // lags values: the negated imaginary parts; null to skip
};

using LagWindowRoutine = void (*)(const LagWindowBlock* block);

void lagWindowPlain(const LagWindowBlock* block);

namespace avx512 {
// Call only when cpuHasAvx512().
void lagWindow(const LagWindowBlock* block);
} // namespace avx512

namespace avx2 {
// Eight lags per vector. Call only when cpuHasAvx2().
void lagWindow(const LagWindowBlock* block);
} // namespace avx2

// The form of a kernel set (sse: the plain loop).
LagWindowRoutine lagWindowFor(SimdLevel level);

// The form of the kernel set in force (simdLevel()).
LagWindowRoutine selectLagWindow();

} // namespace sonavirex::Asm_x64
