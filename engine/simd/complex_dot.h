#pragma once

// One element of a complex matrix product over the frequency bins, with the
// accumulator clamped after every term: for t = 0 .. terms-1 and every bin k,
// out[k] = clamp(out[k] + a_t[k]·b_t[k]) with each component clamped upper
// bound first (VectorComplexMult64_Ex's arithmetic, term after term). The
// wide form keeps a run of bins' sums in registers over all the terms instead
// of reading and writing out once per term; the bits are the same.

#include "engine/simd/asm_module.h"
#include "engine/simd/asm_types.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

struct ComplexDotBlock {
    const float* const* aRe; // terms pointers each
    const float* const* aIm;
    const float* const* bRe;
    const float* const* bIm;
    int32_t terms;
    float* outRe;
    float* outIm;
};

using ComplexDotRoutine = void (*)(const ComplexDotBlock* block, int bins,
                                   const ClampBounds* bounds);

// One VectorComplexMult64_Ex call per term (16-byte aligned arrays).
void complexDotClampedPlain(const ComplexDotBlock* block, int bins, const ClampBounds* bounds);

namespace avx2 {
// 32 bins per step, any alignment. Call only when cpuHasAvx2().
void complexDotClamped(const ComplexDotBlock* block, int bins, const ClampBounds* bounds);
} // namespace avx2

namespace avx512 {
// 64 bins per step, any alignment. Call only when cpuHasAvx512().
void complexDotClamped(const ComplexDotBlock* block, int bins, const ClampBounds* bounds);
} // namespace avx512

ComplexDotRoutine complexDotFor(SimdLevel level);
ComplexDotRoutine selectComplexDot();

// Up to four elements of a product that share one operand, in one pass: for
// k < outputs, out_k = the clamped dot product of shared and each[k] over the
// terms, the bits of complexDotClamped with a = shared, b = each[k] (and,
// since a complex product and a sum of two commute exactly, of b = shared,
// a = each[k] too). The shared terms are read once for every output, and the
// outputs' sums are independent chains, so the clamp's latency after every
// term no longer sets the pace.
inline constexpr int kDotSharedOutputs = 4;

struct ComplexDotSharedBlock {
    const float* const* sharedRe; // terms pointers each
    const float* const* sharedIm;
    const float* const* eachRe[kDotSharedOutputs]; // per output, terms pointers
    const float* const* eachIm[kDotSharedOutputs];
    int32_t terms;
    int32_t outputs;  // 1 .. kDotSharedOutputs
    int32_t fromZero; // 1: the sums start at 0 (out is only written), as if out were zeroed
    float* outRe[kDotSharedOutputs];
    float* outIm[kDotSharedOutputs];
};

using ComplexDotSharedRoutine = void (*)(const ComplexDotSharedBlock* block, int bins,
                                         const ClampBounds* bounds);

// complexDotClampedPlain once per output (the oracle).
void complexDotSharedPlain(const ComplexDotSharedBlock* block, int bins, const ClampBounds* bounds);

namespace avx2 {
// 8 bins per step, any alignment. Call only when cpuHasAvx2().
void complexDotShared(const ComplexDotSharedBlock* block, int bins, const ClampBounds* bounds);
} // namespace avx2

namespace avx512 {
// 16 bins per step, any alignment. Call only when cpuHasAvx512().
void complexDotShared(const ComplexDotSharedBlock* block, int bins, const ClampBounds* bounds);
} // namespace avx512

ComplexDotSharedRoutine complexDotSharedFor(SimdLevel level);
ComplexDotSharedRoutine selectComplexDotShared();

} // namespace sonavirex::Asm_x64
