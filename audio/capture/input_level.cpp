/*
 * Turns blocks of 32-bit samples into the meter level, applies the boost and picks the capture
 * rate; add() feeds rms16() into the half-step smoother, then levelOf() maps the result.
 */
#include "audio/capture/input_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonavirex::audio {

double InputLevel::rms16(const int32_t* samples, int count) {
    if (count <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += double(samples[i]) * double(samples[i]);
    }
    // Scaling by 2^-32 turns each squared sample into the square of its top 16 bits: 1000 x 65536
    // in every sample gives 1000.
    return std::sqrt(sum * std::ldexp(1.0, -32) / count);
}

int InputLevel::levelOf(double smoothed_rms) {
    // The negated test makes NaN give 0 as well as zero and negative values.
    if (!(smoothed_rms > 1e-10)) {
        return 0;
    }
    // An RMS of 1000 is 60 dB, so the level is (60 - 45) / 60 x 32 = 8.
    const double level = (20.0 * std::log10(smoothed_rms) - 45.0) / 60.0 * kMax;
    return int(std::clamp(level, 0.0, double(kMax)));
}

int InputLevel::add(const int32_t* samples, int count) {
    const double rms = rms16(samples, count);
    smoothed_ += (rms - smoothed_) * 0.5;
    level_ = levelOf(smoothed_);
    return level_;
}

void applyBoost(int32_t* samples, int count, double boost) {
    if (!(boost > 1.0)) {
        return;
    }
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    for (int i = 0; i < count; ++i) {
        samples[i] = int32_t(std::clamp(double(samples[i]) * boost, lo, hi));
    }
}

int captureRate(int requested_hz, int engine_rate_hz) {
    return requested_hz >= 8000 && requested_hz <= 192000 ? requested_hz : engine_rate_hz;
}

} // namespace sonavirex::audio
