#pragma once

// One microphone's sliding analysis window and its spectra. Written by the
// engine thread and, during a spectra job, by the one pool thread that owns
// the channel's hand-out; read by the correlation stage afterwards.

#include "engine/correlation/noise_estimator.h"
#include "platform/aligned_memory.h"

namespace sonavirex::engine {

struct MicChannel {
    // All arrays hold N floats (N = 2 · FRS).
    platform::AlignedArray<float> time; // newest N samples, oldest first
    platform::AlignedArray<float> windowed;
    platform::AlignedArray<float> spectrumRe; // all N bins of the complex transform
    platform::AlignedArray<float> spectrumIm;
    platform::AlignedArray<float> power; // re² + im²
    platform::AlignedArray<float> whitenedRe;
    platform::AlignedArray<float> whitenedIm;

    // ζ mode: the per-bin weight tracked from the noise and reverberation
    // estimates. Kept for the listening stages; the whitened spectrum does not
    // use it.
    platform::AlignedArray<float> previousPower;
    platform::AlignedArray<float> gain;
    platform::AlignedArray<float> previousGain;
    platform::AlignedArray<float> reverberation;
    platform::AlignedArray<float> previousReverberation;
    NoiseEstimator noiseEstimator;

    bool allocate(int fftLength);
};

} // namespace sonavirex::engine
