/*
 * SSE forms of the spectrum kernels on split real and imaginary float arrays: four bins a step,
 * then a scalar loop over the rest with the same expressions as the reference forms. The
 * cross-spectrum packing hands off to the AVX-512 or AVX2 form when those are in use, and all
 * three forms end in finishCrossCorrComplex64. The packing, splitting and whitening kernels write
 * bin k and its mirror in one step and load unaligned. The product kernels load and store aligned,
 * so their arrays must be 16-byte aligned.
 */
#include "engine/simd/complex_kernels.h"

#include "engine/simd/asm_module.h"
#include "engine/simd/scalar_clamp.h"

#include <cmath>
#include <initializer_list>
#include <xmmintrin.h>

namespace sonavirex::Asm_x64 {
namespace {

// Lanes (x0, x1, x2, x3) become (x3, x2, x1, x0), so bins k..k+3 computed in order can be stored
// at their mirrors, which run downward.
inline __m128 reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Flips only the sign bits, so +0 becomes -0 and NaN stays NaN.
inline __m128 negated(__m128 v) {
    return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

} // namespace

// The bins from k to h - 1 one at a time, then bins 0 and h, which have no
// mirror. Shared by every vector form, so the tails give the same bits.
int finishCrossCorrComplex64(const CrossCorrBlock* b, int k, int h) {
    // ab and cd are A(k)·conj(B(k)) and C(k)·conj(D(k)). Bin k gets the conjugate of Xab + j·Xcd,
    // and bin 2h - k gets the conjugate of conj(Xab) + j·conj(Xcd); with h = 8, bin 3 also fills
    // bin 13.
    for (; k < h; ++k) {
        const float abRe = b->aRe[k] * b->bRe[k] + b->aIm[k] * b->bIm[k];
        const float abIm = b->aIm[k] * b->bRe[k] - b->aRe[k] * b->bIm[k];
        const float cdRe = b->cRe[k] * b->dRe[k] + b->cIm[k] * b->dIm[k];
        const float cdIm = b->cIm[k] * b->dRe[k] - b->cRe[k] * b->dIm[k];
        b->outRe[k] = abRe - cdIm;
        b->outIm[k] = -(abIm + cdRe);
        b->outRe[2 * h - k] = abRe + cdIm;
        b->outIm[2 * h - k] = -(cdRe - abIm);
    }
    // Bins 0 and h are their own mirror, so each keeps only the real part of its product: Xab's
    // goes in outRe and minus Xcd's in outIm.
    for (int edge : {0, h}) {
        b->outRe[edge] = b->aRe[edge] * b->bRe[edge] + b->aIm[edge] * b->bIm[edge];
        b->outIm[edge] = -(b->cRe[edge] * b->dRe[edge] + b->cIm[edge] * b->dIm[edge]);
    }
    return h & ~3;
}

// AVX-512 is tried before AVX2; with neither, the SSE loop below runs and its tail goes through
// the same finisher.
int VectorFastCrossCorrComplex64(const CrossCorrBlock* b, int h) {
    if (useAvx512()) {
        return avx512::VectorFastCrossCorrComplex64(b, h);
    }
    if (useAvx2()) {
        return avx2::VectorFastCrossCorrComplex64(b, h);
    }
    // Bins from 1 on cannot be 16-byte aligned; these loads are unaligned.
    int k = 1;
    // With h = 8 this covers bins 1..4, since k = 5 would reach bin 8 = h; bins 5..7 and the edges
    // are left to the finisher.
    for (; k + 4 <= h; k += 4) {
        const __m128 ar = _mm_loadu_ps(b->aRe + k), ai = _mm_loadu_ps(b->aIm + k);
        const __m128 br = _mm_loadu_ps(b->bRe + k), bi = _mm_loadu_ps(b->bIm + k);
        const __m128 cr = _mm_loadu_ps(b->cRe + k), ci = _mm_loadu_ps(b->cIm + k);
        const __m128 dr = _mm_loadu_ps(b->dRe + k), di = _mm_loadu_ps(b->dIm + k);
        const __m128 abRe = _mm_add_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
        const __m128 abIm = _mm_sub_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
        const __m128 cdRe = _mm_add_ps(_mm_mul_ps(cr, dr), _mm_mul_ps(ci, di));
        const __m128 cdIm = _mm_sub_ps(_mm_mul_ps(ci, dr), _mm_mul_ps(cr, di));
        _mm_storeu_ps(b->outRe + k, _mm_sub_ps(abRe, cdIm));
        _mm_storeu_ps(b->outIm + k, negated(_mm_add_ps(abIm, cdRe)));
        // Lanes k..k+3 mirror to 2h-k down to 2h-k-3, so the store starts at 2h-k-3: bins 12..15
        // for h = 8 and k = 1.
        const int mirror = 2 * h - k - 3;
        _mm_storeu_ps(b->outRe + mirror, reversed(_mm_add_ps(abRe, cdIm)));
        _mm_storeu_ps(b->outIm + mirror, reversed(negated(_mm_sub_ps(cdRe, abIm))));
    }
    return finishCrossCorrComplex64(b, k, h);
}

// Every k from 1 to length - 1 reads Z(length - k), so each pair is worked from both sides and bin
// 0 is left to the caller. Length 8 gives vector bins 1..4 and scalar bins 5..7.
void fftComputeTwice_helper(const FftTwiceBlock* b) {
    const int length = b->length;
    const __m128 half = _mm_set1_ps(0.5f);
    int k = 1;
    for (; k + 4 <= length; k += 4) {
        const int mirror = length - k - 3;
        const __m128 zr = _mm_loadu_ps(b->zRe + k), zi = _mm_loadu_ps(b->zIm + k);
        const __m128 mr = reversed(_mm_loadu_ps(b->zRe + mirror));
        const __m128 mi = reversed(_mm_loadu_ps(b->zIm + mirror));
        _mm_storeu_ps(b->aRe + k, _mm_mul_ps(_mm_add_ps(zr, mr), half));
        _mm_storeu_ps(b->aIm + k, _mm_mul_ps(_mm_sub_ps(zi, mi), half));
        _mm_storeu_ps(b->bRe + k, _mm_mul_ps(_mm_add_ps(zi, mi), half));
        _mm_storeu_ps(b->bIm + k, _mm_mul_ps(_mm_sub_ps(mr, zr), half));
    }
    for (; k < length; ++k) {
        const float zr = b->zRe[k], zi = b->zIm[k];
        const float mr = b->zRe[length - k], mi = b->zIm[length - k];
        b->aRe[k] = (zr + mr) * 0.5f;
        b->aIm[k] = (zi - mi) * 0.5f;
        b->bRe[k] = (zi + mi) * 0.5f;
        b->bIm[k] = (mr - zr) * 0.5f;
    }
}

// Only k = 1..L/2-1 are computed, each also filling L - k. With L = 16 the vector loop does 1..4,
// the scalar loop 5..7 and the mirrors fill 9..15, leaving bins 0 and 8 as they were.
void ifftComputeTwice_helper(const IfftTwiceBlock* b) {
    const int length = b->length;
    const int half = length / 2;
    int k = 1;
    for (; k + 4 <= half; k += 4) {
        const int mirror = length - k - 3;
        const __m128 ar = _mm_loadu_ps(b->aRe + k), ai = _mm_loadu_ps(b->aIm + k);
        const __m128 br = _mm_loadu_ps(b->bRe + k), bi = _mm_loadu_ps(b->bIm + k);
        _mm_storeu_ps(b->zRe + k, _mm_sub_ps(ar, bi));
        _mm_storeu_ps(b->zIm + k, _mm_add_ps(ai, br));
        _mm_storeu_ps(b->zRe + mirror, reversed(_mm_add_ps(ar, bi)));
        _mm_storeu_ps(b->zIm + mirror, reversed(_mm_sub_ps(br, ai)));
    }
    for (; k < half; ++k) {
        const float ar = b->aRe[k], ai = b->aIm[k], br = b->bRe[k], bi = b->bIm[k];
        b->zRe[k] = ar - bi;
        b->zIm[k] = ai + br;
        b->zRe[length - k] = ar + bi;
        b->zIm[length - k] = br - ai;
    }
}

int ComplexNormalize64(const NormalizeBlock* b) {
    const int length = b->length;
    const int half = length / 2;
    const __m128 threshold = _mm_set1_ps(b->threshold);
    const __m128 epsilon = _mm_set1_ps(b->epsilon);
    const __m128 numerator = _mm_set1_ps(b->numerator);
    auto gain = [b](int k) {
        return b->power[k] > b->threshold ? b->numerator / (std::sqrt(b->power[k]) + b->epsilon)
                                          : 0.0f;
    };
    int k = 1;
    // The test is k + 3 <= half, not k + 4, so the last step may include bin L/2: with L = 16, k =
    // 5 covers 5..8 and the scalar loop has nothing left.
    for (; k + 3 <= half; k += 4) {
        const __m128 power = _mm_loadu_ps(b->power + k);
        // A NaN power compares false, so that bin gets gain 0, as the scalar rule gives.
        const __m128 loud = _mm_cmpgt_ps(power, threshold);
        // Silent bins may take the root of nothing useful; the mask zeroes them.
        const __m128 g =
            _mm_and_ps(loud, _mm_div_ps(numerator, _mm_add_ps(_mm_sqrt_ps(power), epsilon)));
        const __m128 re = _mm_mul_ps(_mm_loadu_ps(b->re + k), g);
        const __m128 im = _mm_mul_ps(_mm_loadu_ps(b->im + k), g);
        _mm_storeu_ps(b->outRe + k, re);
        _mm_storeu_ps(b->outIm + k, im);
        // Stored after the direct bins: at k = L/2 the conjugate is what stays.
        const int mirror = length - k - 3;
        _mm_storeu_ps(b->outRe + mirror, reversed(re));
        _mm_storeu_ps(b->outIm + mirror, reversed(negated(im)));
    }
    // For even L, bin L/2 is its own mirror; the second pair of stores wins, leaving outIm[L/2] =
    // -im as the vector step does.
    for (; k <= half; ++k) {
        const float g = gain(k);
        const float re = b->re[k] * g;
        const float im = b->im[k] * g;
        b->outRe[k] = re;
        b->outIm[k] = im;
        b->outRe[length - k] = re;
        b->outIm[length - k] = -im;
    }
    // Bin 0 has no mirror; its imaginary input is not read and its imaginary output is 0.
    b->outRe[0] = b->re[0] * gain(0);
    b->outIm[0] = 0.0f;
    return half & ~3;
}

// out is read and accumulated in place. All four bound lanes clamp the vector steps, while the
// tail uses lane 0 alone. With n = 6 there is one step over 0..3 and a tail over 4..5, and 4 is
// returned.
int VectorComplexMult64_Ex(const ComplexProductBlock* b, int n, const ClampBounds* bounds) {
    const __m128 upper = _mm_load_ps(bounds->upper.lane);
    const __m128 lower = _mm_load_ps(bounds->lower.lane);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m128 ar = _mm_load_ps(b->aRe + i), ai = _mm_load_ps(b->aIm + i);
        const __m128 br = _mm_load_ps(b->bRe + i), bi = _mm_load_ps(b->bIm + i);
        const __m128 re = _mm_add_ps(_mm_load_ps(b->outRe + i),
                                     _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi)));
        const __m128 im = _mm_add_ps(_mm_load_ps(b->outIm + i),
                                     _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
        // minps and maxps return their second operand when either is NaN, so a NaN sum passes
        // through the min and then becomes lower; swapping the operands would change that.
        _mm_store_ps(b->outRe + i, _mm_max_ps(_mm_min_ps(upper, re), lower));
        _mm_store_ps(b->outIm + i, _mm_max_ps(_mm_min_ps(upper, im), lower));
    }
    const float up = bounds->upper.lane[0];
    const float low = bounds->lower.lane[0];
    for (int i = blocks; i < n; ++i) {
        const float re = b->outRe[i] + (b->aRe[i] * b->bRe[i] - b->aIm[i] * b->bIm[i]);
        const float im = b->outIm[i] + (b->aRe[i] * b->bIm[i] + b->aIm[i] * b->bRe[i]);
        b->outRe[i] = clampLikeSse(re, low, up);
        b->outIm[i] = clampLikeSse(im, low, up);
    }
    return blocks;
}

// out is overwritten, not read; n = 3 skips the vector loop and returns 0.
int VectorComplexMultSimple64(const ComplexProductBlock* b, int n) {
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m128 ar = _mm_load_ps(b->aRe + i), ai = _mm_load_ps(b->aIm + i);
        const __m128 br = _mm_load_ps(b->bRe + i), bi = _mm_load_ps(b->bIm + i);
        _mm_store_ps(b->outRe + i, _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi)));
        _mm_store_ps(b->outIm + i, _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
    }
    for (int i = blocks; i < n; ++i) {
        const float re = b->aRe[i] * b->bRe[i] - b->aIm[i] * b->bIm[i];
        const float im = b->aRe[i] * b->bIm[i] + b->aIm[i] * b->bRe[i];
        b->outRe[i] = re;
        b->outIm[i] = im;
    }
    return blocks;
}

// Each numerator lane divides its own x lane in the vector loop, while the tail uses lane 0 only.
// An x of 0 gives an infinity, or NaN when the numerator is also 0.
int VectorInvReal64(const InvRealBlock* b, const Vec4f* numerator, int n) {
    const __m128 top = _mm_load_ps(numerator->lane);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        _mm_store_ps(b->outRe + i, _mm_div_ps(top, _mm_load_ps(b->x + i)));
        _mm_store_ps(b->outIm + i, _mm_setzero_ps());
    }
    for (int i = blocks; i < n; ++i) {
        b->outRe[i] = numerator->lane[0] / b->x[i];
        b->outIm[i] = 0.0f;
    }
    return blocks;
}

} // namespace sonavirex::Asm_x64
