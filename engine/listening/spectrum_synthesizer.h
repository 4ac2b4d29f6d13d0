#pragma once

// Turns N-bin spectra of real signals back into time frames for their
// listening outputs: the inverse transform is the forward transform of the
// conjugate, scaled by 1/N, with the imaginary part negated. Two spectra
// share one transform (A + j·B packed by ifftComputeTwice_helper), since the
// inverse of a Hermitian spectrum is real.
//
// Engine thread only (one FFT worker and its scratch).

#include "engine/correlation/fft_worker.h"
#include "engine/listening/listening_output.h"

namespace sonavirex::engine {

class SpectrumSynthesizer {
public:
    bool build(int fftLength);
    void release();

    // Split spectra over N bins; only bins 0..N/2 are read (the rest is
    // implied by symmetry).
    void synthesize(const float* re, const float* im, ListeningOutput& out);
    void synthesizeTwo(const float* aRe, const float* aIm, ListeningOutput& outA, const float* bRe,
                       const float* bIm, ListeningOutput& outB);

private:
    int fft_length_ = 0;
    FftWorker fft_;
    platform::AlignedArray<float> packed_re_;
    platform::AlignedArray<float> packed_im_;
    platform::AlignedArray<float> frame_; // N time samples
};

} // namespace sonavirex::engine
