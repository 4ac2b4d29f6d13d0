#pragma once

// Spectrum kernels: packing, splitting, whitening and complex products on
// split (real, imaginary) arrays. Each has a plain reference of the same name
// in Asm_x64::reference that the tests compare against.

#include "engine/simd/asm_types.h"

namespace sonavirex::Asm_x64 {

// With X_ab = A·conj(B) and X_cd = C·conj(D) (spectra of real signals, bins
// 0..h read), writes the conjugate of Z = X_ab + j·X_cd over the full length
// 2h: a forward transform of out then holds the correlation of (a, b) in its
// real part and the negated correlation of (c, d) in its imaginary part. Bins
// 0 and h take the real products only. h must be a multiple of 4. Returns h
// rounded down to a multiple of 4. Sixteen bins a step with AVX-512, eight
// with AVX2 (the kernel set in force).
int VectorFastCrossCorrComplex64(const CrossCorrBlock* block, int halfLength);

// Splits Z = FFT(a + j·b) into the spectra of a and b for k = 1..L-1:
// A = (Z(k) + conj Z(L-k)) / 2, B = (Z(k) - conj Z(L-k)) / 2j. Bin 0 is the
// caller's.
void fftComputeTwice_helper(const FftTwiceBlock* block);

// The inverse packing: Z(k) = A(k) + j·B(k) for k = 1..L/2-1 and the mirrored
// bins, so that one inverse transform yields a in the real and b in the
// imaginary output. Bins 0 and L/2 are the caller's.
void ifftComputeTwice_helper(const IfftTwiceBlock* block);

// Whitening: for k = 1..L/2, g = numerator / (sqrt(power[k]) + epsilon) when
// power[k] > threshold, else 0; out[k] = X[k]·g and out[L-k] = conj(X[k]·g);
// out[0] = re[0]·g(power[0]) with a zero imaginary part. Returns L/2 rounded
// down to a multiple of 4.
int ComplexNormalize64(const NormalizeBlock* block);

// acc += a·b, then each component clamped: minimum with the upper bound
// first, then maximum with the lower bound (NaN becomes the lower bound).
int VectorComplexMult64_Ex(const ComplexProductBlock* block, int n, const ClampBounds* bounds);

// out = a·b, n >= 1.
int VectorComplexMultSimple64(const ComplexProductBlock* block, int n);

// outRe = numerator / x, outIm = 0.
int VectorInvReal64(const InvRealBlock* block, const Vec4f* numerator, int n);

// The packing's bins from k on after a vector form's last full step, and the
// two edge bins; returns what the packing returns (h & ~3).
int finishCrossCorrComplex64(const CrossCorrBlock* block, int k, int halfLength);

namespace avx512 {
// Called by VectorFastCrossCorrComplex64 when cpuHasAvx512().
int VectorFastCrossCorrComplex64(const CrossCorrBlock* block, int halfLength);
} // namespace avx512

namespace avx2 {
// Called by VectorFastCrossCorrComplex64 when cpuHasAvx2() and not AVX-512.
int VectorFastCrossCorrComplex64(const CrossCorrBlock* block, int halfLength);
} // namespace avx2

namespace reference {
int VectorFastCrossCorrComplex64(const CrossCorrBlock* block, int halfLength);
void fftComputeTwice_helper(const FftTwiceBlock* block);
void ifftComputeTwice_helper(const IfftTwiceBlock* block);
int ComplexNormalize64(const NormalizeBlock* block);
int VectorComplexMult64_Ex(const ComplexProductBlock* block, int n, const ClampBounds* bounds);
int VectorComplexMultSimple64(const ComplexProductBlock* block, int n);
int VectorInvReal64(const InvRealBlock* block, const Vec4f* numerator, int n);
} // namespace reference

} // namespace sonavirex::Asm_x64
