/*
 * Keeps a per-bin noise power estimate for one stream of power frames. build sizes the K-bin state
 * and the mirrored N-bin output, and reset zeroes both. Each update call smooths the frame over
 * frequency and time, tracks the minimum of the smoothed power and moves the noise estimate toward
 * the frame's power. It then copies the estimate into the N-bin output that noise() returns.
 */
#include "engine/correlation/noise_estimator.h"

#include <algorithm>
#include <initializer_list>

namespace sonavirex::engine {

bool NoiseEstimator::build(int bins, const NoiseEstimatorParameters& parameters) {
    parameters_ = parameters;
    bins_ = bins;
    // N = 2(K - 1), e.g. K = 513 gives N = 1024; any K below 2 is rejected.
    const size_t full = size_t(2 * (bins - 1));
    if (bins < 2 || !smoothed_.allocate(size_t(bins)) || !minimum_.allocate(size_t(bins)) ||
        !running_min_.allocate(size_t(bins)) || !noise_.allocate(size_t(bins)) ||
        !noise_full_.allocate(full) || !frequency_sm_.allocate(size_t(bins))) {
        // A zero bin count makes copyStateFrom treat this estimator as mismatched and reset it.
        bins_ = 0;
        return false;
    }
    reset();
    return true;
}

void NoiseEstimator::reset() {
    frame_ = 1;
    initialising_ = true;
    // frequency_sm_ is scratch that every update fully rewrites, so it is not cleared.
    for (auto* array : {&smoothed_, &minimum_, &running_min_, &noise_, &noise_full_}) {
        std::fill(array->begin(), array->end(), 0.0f);
    }
}

void NoiseEstimator::copyStateFrom(const NoiseEstimator& other) {
    if (other.bins_ != bins_ || bins_ == 0) {
        reset();
        return;
    }
    frame_ = other.frame_;
    initialising_ = other.initialising_;
    std::copy(other.smoothed_.begin(), other.smoothed_.end(), smoothed_.begin());
    std::copy(other.minimum_.begin(), other.minimum_.end(), minimum_.begin());
    std::copy(other.running_min_.begin(), other.running_min_.end(), running_min_.begin());
    std::copy(other.noise_.begin(), other.noise_.end(), noise_.begin());
    std::copy(other.noise_full_.begin(), other.noise_full_.end(), noise_full_.begin());
}

void NoiseEstimator::update(const float* power) {
    const int k = bins_;
    const float alphaS = parameters_.alphaS;
    const float alphaD = parameters_.alphaD;
    const int window = std::max(parameters_.window, 1);
    for (int i = 0; i < k; ++i) {
        // Three-tap 0.25/0.5/0.25 smoothing; the top bin has no right neighbour, so it gets only
        // 0.5·P[K-1] + 0.25·P[K-2].
        float sum = 0.5f * power[i];
        if (i - 1 > 0) {
            sum += 0.25f * power[i - 1];
        }
        if (i + 1 < k) {
            sum += 0.25f * power[i + 1];
        }
        frequency_sm_[size_t(i)] = sum;
    }
    // True on the L-th frame of each minimum-search window; with L = 1 that is every frame.
    const bool windowEnd = frame_ == window;
    // With αD = 0.3 the weight runs 1, 0.5, 0.333, 0.3 over frames 1 to 4. With the default αD =
    // 0.95 it is 1 on frame 1, which leaves the estimate unchanged, and 0.95 after that.
    const float initialWeight = std::max(1.0f / float(frame_), alphaD);
    for (int i = 0; i < k; ++i) {
        const size_t b = size_t(i);
        const float s = alphaS * smoothed_[b] + (1.0f - alphaS) * frequency_sm_[b];
        smoothed_[b] = s;
        // At a window end S_min is rebuilt from the window just closed (S_tmp) and the current S,
        // and S_tmp restarts at S. Between window ends both values can only fall.
        if (windowEnd) {
            minimum_[b] = std::min(running_min_[b], s);
            running_min_[b] = s;
        } else {
            minimum_[b] = std::min(minimum_[b], s);
            running_min_[b] = std::min(running_min_[b], s);
        }
        const float previous = noise_[b];
        if (initialising_) {
            noise_[b] = initialWeight * previous + (1.0f - initialWeight) * power[i];
        } else if (noiseOnly(s, minimum_[b], parameters_.delta) || power[i] < previous) {
            noise_[b] = alphaD * previous + (1.0f - alphaD) * power[i];
        }
    }
    // The first wrap of frame_ ends initialisation, so for its first L frames the estimate follows
    // every frame.
    if (++frame_ > window) {
        initialising_ = false;
        frame_ = 1;
    }
    // Bins 1..K-2 are also written to N - i, and bins 0 and K-1 appear once. E.g. K = 5, N = 8:
    // bin 1 goes to 7, bin 2 to 6 and bin 3 to 5.
    const int full = 2 * (k - 1);
    for (int i = 0; i < k; ++i) {
        noise_full_[size_t(i)] = noise_[size_t(i)];
        if (i > 0 && i < k - 1) {
            noise_full_[size_t(full - i)] = noise_[size_t(i)];
        }
    }
}

} // namespace sonavirex::engine
