/*
 * Rebuilds real time frames from half spectra and hands each frame to a listening output. The
 * forward transform of the conjugated spectrum, scaled by 1/N, serves as the inverse. The packed
 * and frame buffers are reused on every call, so one instance serves one thread.
 */
#include "engine/listening/spectrum_synthesizer.h"

#include "engine/simd/complex_kernels.h"

namespace sonavirex::engine {

// All four allocations must succeed; on any failure everything is released and fft_length_ stays
// 0.
bool SpectrumSynthesizer::build(int fftLength) {
    release();
    const size_t n = size_t(fftLength);
    if (!fft_.create(fftLength) || !packed_re_.allocate(n) || !packed_im_.allocate(n) ||
        !frame_.allocate(n)) {
        release();
        return false;
    }
    fft_length_ = fftLength;
    return true;
}

void SpectrumSynthesizer::release() {
    fft_.release();
    packed_re_.reset();
    packed_im_.reset();
    frame_.reset();
    fft_length_ = 0;
}

void SpectrumSynthesizer::synthesize(const float* re, const float* im, ListeningOutput& out) {
    const int n = fft_length_;
    const int half = n / 2;
    float* zRe = packed_re_.data();
    float* zIm = packed_im_.data();
    // The conjugate of the Hermitian spectrum, written from its lower half.
    for (int k = 0; k <= half; ++k) {
        zRe[k] = re[k];
        zIm[k] = -im[k];
    }
    // Upper bin n-k of the conjugated spectrum equals bin k unconjugated, so it takes re[k] and
    // +im[k]; for N = 8, bins 7, 6, 5 come from 1, 2, 3.
    for (int k = 1; k < half; ++k) {
        zRe[n - k] = re[k];
        zIm[n - k] = im[k];
    }
    // Spectra of real signals are real at bins 0 and N/2, so any imaginary input there is ignored.
    zIm[0] = 0.0f;
    zIm[half] = 0.0f;
    float* outRe = fft_.scratchRe();
    fft_.forward(zRe, zIm, outRe, fft_.scratchIm());
    const float scale = 1.0f / float(n);
    float* frame = frame_.data();
    for (int t = 0; t < n; ++t) {
        frame[t] = outRe[t] * scale;
    }
    out.addFrame(frame);
}

void SpectrumSynthesizer::synthesizeTwo(const float* aRe, const float* aIm, ListeningOutput& outA,
                                        const float* bRe, const float* bIm, ListeningOutput& outB) {
    const int n = fft_length_;
    const int half = n / 2;
    float* zRe = packed_re_.data();
    float* zIm = packed_im_.data();
    const Asm_x64::IfftTwiceBlock pack{aRe, bRe, aIm, bIm, zRe, zIm, n};
    Asm_x64::ifftComputeTwice_helper(&pack);
    // Bins 0 and N/2 of real signals are real: Z = A + j·B there.
    zRe[0] = aRe[0];
    zIm[0] = bRe[0];
    zRe[half] = aRe[half];
    zIm[half] = bRe[half];
    // Conjugating all of Z makes the forward transform an inverse, up to the 1/N scale and a
    // conjugated output. The real part of that output is A's frame; the negated imaginary part is
    // B's.
    for (int k = 0; k < n; ++k) {
        zIm[k] = -zIm[k];
    }
    float* outRe = fft_.scratchRe();
    float* outIm = fft_.scratchIm();
    fft_.forward(zRe, zIm, outRe, outIm);
    const float scale = 1.0f / float(n);
    float* frame = frame_.data();
    for (int t = 0; t < n; ++t) {
        frame[t] = outRe[t] * scale;
    }
    outA.addFrame(frame);
    for (int t = 0; t < n; ++t) {
        frame[t] = -outIm[t] * scale;
    }
    outB.addFrame(frame);
}

} // namespace sonavirex::engine
