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

} // namespace sonavirex::Asm_x64
