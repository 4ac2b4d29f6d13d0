/*
 * Scalar forms of the spectrum kernels, one element per iteration, which the vector forms are
 * compared against. Each bin is computed with the same expressions, in the same order, as the
 * vector forms' scalar tails. Each returns the same count as its vector form: n, h or L/2 rounded
 * down to a multiple of 4, even though every element is done here.
 */
#include "engine/simd/complex_kernels.h"
#include "engine/simd/scalar_clamp.h"

#include <cmath>
#include <initializer_list>

namespace sonavirex::Asm_x64::reference {

int VectorFastCrossCorrComplex64(const CrossCorrBlock* b, int h) {
    // crossRe gives Re(x·conj y) and crossIm gives Im(x·conj y) at bin k.
    auto crossRe = [](const float* xr, const float* xi, const float* yr, const float* yi, int k) {
        return xr[k] * yr[k] + xi[k] * yi[k];
    };
    auto crossIm = [](const float* xr, const float* xi, const float* yr, const float* yi, int k) {
        return xi[k] * yr[k] - xr[k] * yi[k];
    };
    // Every bin from 1 to h-1 is done one at a time, each also filling 2h - k.
    for (int k = 1; k < h; ++k) {
        const float abRe = crossRe(b->aRe, b->aIm, b->bRe, b->bIm, k);
        const float abIm = crossIm(b->aRe, b->aIm, b->bRe, b->bIm, k);
        const float cdRe = crossRe(b->cRe, b->cIm, b->dRe, b->dIm, k);
        const float cdIm = crossIm(b->cRe, b->cIm, b->dRe, b->dIm, k);
        b->outRe[k] = abRe - cdIm;
        b->outIm[k] = -(abIm + cdRe);
        b->outRe[2 * h - k] = abRe + cdIm;
        b->outIm[2 * h - k] = -(cdRe - abIm);
    }
    // The edge bins use crossRe alone, so outIm[h] holds minus Re(C(h)·conj D(h)).
    for (int k : {0, h}) {
        b->outRe[k] = crossRe(b->aRe, b->aIm, b->bRe, b->bIm, k);
        b->outIm[k] = -crossRe(b->cRe, b->cIm, b->dRe, b->dIm, k);
    }
    return h & ~3;
}

void fftComputeTwice_helper(const FftTwiceBlock* b) {
    const int length = b->length;
    // Runs k = 1 to length - 1, so each pair (k, length - k) is computed twice, once from each
    // side; bin 0 is not written.
    for (int k = 1; k < length; ++k) {
        const float zr = b->zRe[k], zi = b->zIm[k];
        const float mr = b->zRe[length - k], mi = b->zIm[length - k];
        b->aRe[k] = (zr + mr) * 0.5f;
        b->aIm[k] = (zi - mi) * 0.5f;
        b->bRe[k] = (zi + mi) * 0.5f;
        b->bIm[k] = (mr - zr) * 0.5f;
    }
}

void ifftComputeTwice_helper(const IfftTwiceBlock* b) {
    const int length = b->length;
    // Stops below L/2, so bins 0 and L/2 keep what the caller put there.
    for (int k = 1; k < length / 2; ++k) {
        const float ar = b->aRe[k], ai = b->aIm[k], br = b->bRe[k], bi = b->bIm[k];
        b->zRe[k] = ar - bi;
        b->zIm[k] = ai + br;
        b->zRe[length - k] = ar + bi;
        b->zIm[length - k] = br - ai;
    }
}

int ComplexNormalize64(const NormalizeBlock* b) {
    auto gain = [b](int k) {
        return b->power[k] > b->threshold ? b->numerator / (std::sqrt(b->power[k]) + b->epsilon)
                                          : 0.0f;
    };
    const int length = b->length;
    // Includes k = L/2; for even L its mirror is itself, and the second pair of stores leaves
    // outIm[L/2] = -im.
    for (int k = 1; k <= length / 2; ++k) {
        const float g = gain(k);
        const float re = b->re[k] * g;
        const float im = b->im[k] * g;
        b->outRe[k] = re;
        b->outIm[k] = im;
        b->outRe[length - k] = re;
        b->outIm[length - k] = -im;
    }
    b->outRe[0] = b->re[0] * gain(0);
    b->outIm[0] = 0.0f;
    return (length / 2) & ~3;
}

int VectorComplexMult64_Ex(const ComplexProductBlock* b, int n, const ClampBounds* bounds) {
    // Only lane 0 of each bound is used.
    const float upper = bounds->upper.lane[0];
    const float lower = bounds->lower.lane[0];
    for (int i = 0; i < n; ++i) {
        const float re = b->outRe[i] + (b->aRe[i] * b->bRe[i] - b->aIm[i] * b->bIm[i]);
        const float im = b->outIm[i] + (b->aRe[i] * b->bIm[i] + b->aIm[i] * b->bRe[i]);
        b->outRe[i] = clampLikeSse(re, lower, upper);
        b->outIm[i] = clampLikeSse(im, lower, upper);
    }
    return n & ~3;
}

int VectorComplexMultSimple64(const ComplexProductBlock* b, int n) {
    for (int i = 0; i < n; ++i) {
        const float re = b->aRe[i] * b->bRe[i] - b->aIm[i] * b->bIm[i];
        const float im = b->aRe[i] * b->bIm[i] + b->aIm[i] * b->bRe[i];
        b->outRe[i] = re;
        b->outIm[i] = im;
    }
    return n & ~3;
}

int VectorInvReal64(const InvRealBlock* b, const Vec4f* numerator, int n) {
    for (int i = 0; i < n; ++i) {
        b->outRe[i] = numerator->lane[0] / b->x[i];
        b->outIm[i] = 0.0f;
    }
    return n & ~3;
}

} // namespace sonavirex::Asm_x64::reference
