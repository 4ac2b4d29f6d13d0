/*
 * Measures a block's weighted mean square through an FFT. build takes a power-of-two length of at
 * least 8, then creates the FFT and buffers and fills the window and per-bin weights. meanSquare
 * windows the samples, transforms them and sums weighted bin powers, normalised by length and
 * window power. decibels maps that to a level with kAnchorDb added. LevelAverager smooths
 * readings, and calibrateLevel derives an offset from a reference.
 */
#include "engine/views/level_meter.h"

#include <cmath>
#include <numbers>

namespace sonavirex::engine {

bool LevelMeter::build(int length, int sampleRate_hz, LevelWeighting weighting) {
    // Releasing first means a failed build leaves length_ at 0, so meanSquare then returns 0.
    release();
    // length & (length−1) is zero only for powers of two: 1024 passes and 1000 fails.
    if (length < 8 || (length & (length - 1)) != 0 || sampleRate_hz <= 0 || !fft_.create(length)) {
        return false;
    }
    const size_t n = size_t(length);
    const size_t bins = n / 2 + 1;
    if (!window_.allocate(n) || !weights_.allocate(bins) || !in_re_.allocate(n) ||
        !in_im_.allocate(n) || !out_re_.allocate(n) || !out_im_.allocate(n) ||
        !power_.allocate(bins)) {
        release();
        return false;
    }
    length_ = length;
    sample_rate_hz_ = sampleRate_hz;
    window_power_ = 0.0;
    for (int i = 0; i < length; ++i) {
        // Using (i+1)/(length+1) skips both zero endpoints, so every weight is positive. For
        // length 8, the first weight is 0.5·(1−cos(2π/9)).
        const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (i + 1) / (length + 1)));
        window_[size_t(i)] = float(w);
        window_power_ += w * w;
    }
    setWeighting(weighting);
    return true;
}

void LevelMeter::release() {
    fft_.release();
    length_ = 0;
    window_.reset();
    weights_.reset();
    in_re_.reset();
    in_im_.reset();
    out_re_.reset();
    out_im_.reset();
    power_.reset();
}

void LevelMeter::setWeighting(LevelWeighting weighting) {
    weighting_ = weighting;
    // Without buffers, only the choice is kept; build applies it later.
    if (length_ == 0) {
        return;
    }
    const double bin_hz = double(sample_rate_hz_) / length_;
    for (int k = 0; k <= length_ / 2; ++k) {
        // Bin k sits at k·fs/L, so with fs 48000 and L 1024, bin 10 is at 468.75 Hz. A DC weight
        // of 0 drops any offset.
        weights_[size_t(k)] = k == 0 ? 0.0f : float(weightingPowerGain(weighting, k * bin_hz));
    }
}

double LevelMeter::meanSquare(const float* samples, const uint8_t* passed) {
    if (length_ == 0) {
        return 0.0;
    }
    for (int i = 0; i < length_; ++i) {
        const float x = samples[i];
        // Non-finite samples count as zero.
        in_re_[size_t(i)] = std::isfinite(x) ? x * window_[size_t(i)] : 0.0f;
    }
    fft_.forward(in_re_.data(), in_im_.data(), out_re_.data(), out_im_.data());
    const int half = length_ / 2;
    double sum = 0.0;
    for (int k = 0; k <= half; ++k) {
        const double re = out_re_[size_t(k)];
        const double im = out_im_[size_t(k)];
        const double p = re * re + im * im;
        // The power is stored before the `passed` test, so power_ holds every bin.
        power_[size_t(k)] = float(p);
        if (passed != nullptr && passed[k] == 0) {
            continue;
        }
        // Bins 1..half-1 stand for their mirror images too.
        const double twice = (k == 0 || k == half) ? 1.0 : 2.0;
        sum += twice * p * weights_[size_t(k)];
    }
    // Parseval: Σ|X|² = L·Σ(x·w)²; the window keeps Σw²/L of the power.
    return sum / (double(length_) * window_power_);
}

double LevelMeter::decibels(double meanSquare) {
    // A mean square of 1 gives kAnchorDb, and 0.01 gives kAnchorDb − 20; a value at or below
    // kSilence gives 0.
    return meanSquare > kSilence ? 10.0 * std::log10(meanSquare) + kAnchorDb : 0.0;
}

void LevelAverager::add(double x, double dt_s) {
    // The comparison is false for NaN, so NaN is rejected here too.
    if (!(x > LevelMeter::kSilence) || !std::isfinite(x)) {
        return;
    }
    if (!hasLevel()) {
        // The first value is taken as it is.
        mean_square_ = x;
        // count_ at kPlainAverage sends the next values straight to the exponential step; the
        // plain average runs only while a level exists and count_ is below kPlainAverage.
        count_ = kPlainAverage;
        return;
    }
    if (count_ < kPlainAverage) {
        // Plain average of the values since the (re)start.
        ++count_;
        // After a restart with count_ 0, values 4 and 6 give 4, then 4 + (6−4)/2 = 5.
        mean_square_ = count_ == 1 ? x : mean_square_ + (x - mean_square_) / count_;
        return;
    }
    // When dt equals tau, the step is 1 − e^−1, about 0.632; when dt ≤ 0, the level stays as it
    // is.
    const double step = dt_s > 0.0 ? 1.0 - std::exp(-dt_s / tau_s_) : 0.0;
    mean_square_ += (x - mean_square_) * step;
}

bool calibrateLevel(double reading_db_without_offset, double reference_db, double& offset_db) {
    // The reading must be positive and finite; NaN fails this test.
    if (!(reading_db_without_offset > 0.0) || !std::isfinite(reading_db_without_offset)) {
        return false;
    }
    const double offset = reference_db - reading_db_without_offset;
    // A reading of 90 against a reference of 94 gives an offset of 4. Offsets larger in size than
    // kMaxCalibrationDb are refused, and offset_db is left unchanged.
    if (std::fabs(offset) > kMaxCalibrationDb) {
        return false;
    }
    offset_db = offset;
    return true;
}

} // namespace sonavirex::engine
