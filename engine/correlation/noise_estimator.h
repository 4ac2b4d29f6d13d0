#pragma once

// A minima-controlled recursive noise estimate per frequency bin: the power is
// smoothed over frequency and time, its minimum is tracked over a window of L
// frames, and the noise follows the power only where the bin looks like noise
// (the smoothed power close to its minimum) or the power falls below the
// current estimate.

#include "platform/aligned_memory.h"

namespace sonavirex::engine {

struct NoiseEstimatorParameters {
    float alphaS = 0.95f; // power smoothing
    float alphaP = 0.2f;  // kept for the settings dialog; not used here
    float alphaD = 0.95f; // noise smoothing
    float delta = 0.05f;  // ratio threshold of the noise-only test
    int window = 1;       // L, frames of the minimum search
};

class NoiseEstimator {
public:
    // bins: K = N/2 + 1; the noise output is mirrored to N = 2(K - 1) bins.
    bool build(int bins, const NoiseEstimatorParameters& parameters = {});
    void reset();
    void setParameters(const NoiseEstimatorParameters& parameters) { parameters_ = parameters; }
    // Takes over another estimator's state (same bin count; parameters stay):
    // a new virtual microphone starts from what microphone 0 has learnt.
    void copyStateFrom(const NoiseEstimator& other);

    // One frame: power over at least K bins.
    void update(const float* power);

    // The noise estimate over N bins (bin N-k = bin k).
    const float* noise() const { return noise_full_.data(); }
    int bins() const { return bins_; }

    // The speech-absence test: the minima-controlled indicator, which calls a
    // bin speech when its smoothed power S rises above a fixed ratio of its
    // tracked minimum S_min. δ is given as that ratio's reciprocal, so a bin
    // holds noise only while S <= S_min / δ (13 dB above the minimum at the
    // default 0.05).
    static bool noiseOnly(float smoothed, float minimum, float delta) {
        return minimum >= delta * smoothed;
    }

private:
    NoiseEstimatorParameters parameters_;
    int bins_ = 0;
    int frame_ = 1;
    bool initialising_ = true;
    platform::AlignedArray<float> smoothed_;     // S
    platform::AlignedArray<float> minimum_;      // S_min
    platform::AlignedArray<float> running_min_;  // S_tmp
    platform::AlignedArray<float> noise_;        // λ over K bins
    platform::AlignedArray<float> noise_full_;   // λ mirrored over N bins
    platform::AlignedArray<float> frequency_sm_; // scratch
};

} // namespace sonavirex::engine
