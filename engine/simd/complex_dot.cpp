/*
 * Computes the plain clamped complex dot products and picks the form for a kernel set.
 * complexDotClampedPlain makes one product block per term and passes it to VectorComplexMult64_Ex
 * with the same out arrays, so out carries the running sum from term to term, in order t = 0, 1,
 * …. complexDotSharedPlain runs that once per output. The selectors map a SIMD level to a routine.
 */
#include "engine/simd/complex_dot.h"

#include "engine/simd/complex_kernels.h"

#include <algorithm>

namespace sonavirex::Asm_x64 {

void complexDotClampedPlain(const ComplexDotBlock* block, int bins, const ClampBounds* bounds) {
    for (int32_t t = 0; t < block->terms; ++t) {
        // The per-term block points at this term's four operand arrays and at the shared
        // accumulators outRe/outIm, which are both read and written.
        const ComplexProductBlock product{block->aRe[t], block->aIm[t], block->bRe[t],
                                          block->bIm[t], block->outRe,  block->outIm};
        VectorComplexMult64_Ex(&product, bins, bounds);
    }
}

void complexDotSharedPlain(const ComplexDotSharedBlock* block, int bins,
                           const ClampBounds* bounds) {
    for (int k = 0; k < block->outputs; ++k) {
        // The plain kernel starts from whatever out holds; zeroing here matches the wide forms,
        // which start their sums at 0 without reading out.
        if (block->fromZero != 0) {
            std::fill(block->outRe[k], block->outRe[k] + bins, 0.0f);
            std::fill(block->outIm[k], block->outIm[k] + bins, 0.0f);
        }
        // Output k's dot product takes the shared operand as a and each[k] as b, over the same
        // count of terms.
        const ComplexDotBlock one{block->sharedRe,  block->sharedIm, block->eachRe[k],
                                  block->eachIm[k], block->terms,    block->outRe[k],
                                  block->outIm[k]};
        complexDotClampedPlain(&one, bins, bounds);
    }
}

ComplexDotRoutine complexDotFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512:
        return &avx512::complexDotClamped;
    case SimdLevel::Avx2:
        return &avx2::complexDotClamped;
    // Any level other than AVX-512 and AVX2, Sse included, gets the plain form.
    default:
        return &complexDotClampedPlain;
    }
}

ComplexDotRoutine selectComplexDot() {
    return complexDotFor(simdLevel());
}

ComplexDotSharedRoutine complexDotSharedFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512:
        return &avx512::complexDotShared;
    case SimdLevel::Avx2:
        return &avx2::complexDotShared;
    default:
        return &complexDotSharedPlain;
    }
}

ComplexDotSharedRoutine selectComplexDotShared() {
    return complexDotSharedFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
