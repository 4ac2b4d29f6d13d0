/*
 * Computes the windowed magnitude spectrum for the spectrum panels and its decibels relative to
 * the frame's peak. build sizes the buffers and the window once; analyse fills magnitudes and peak
 * only after a successful build, and decibels reads them.
 */
#include "engine/views/spectrum_analyzer.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace sonavirex::engine {

bool SpectrumAnalyzer::build(int length) {
    // length_ stays 0 on any failure, so analyse does nothing and decibels returns -kRangeDb until
    // a build succeeds.
    length_ = 0;
    if (length < 8 || (length & (length - 1)) != 0 || !fft_.create(length)) {
        return false;
    }
    const size_t n = size_t(length);
    if (!window_.allocate(n) || !in_re_.allocate(n) || !in_im_.allocate(n) ||
        !out_re_.allocate(n) || !out_im_.allocate(n) || !magnitude_.allocate(n / 2 + 1)) {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        // The (i + 1)/(length + 1) form keeps both end weights above zero: for length 8 the first
        // is 0.5 · (1 − cos(2π/9)) ≈ 0.117.
        window_[size_t(i)] =
            float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (i + 1) / (length + 1))));
    }
    length_ = length;
    return true;
}

void SpectrumAnalyzer::analyse(const float* samples) {
    if (length_ == 0) {
        return;
    }
    for (int i = 0; i < length_; ++i) {
        const float x = samples[i];
        in_re_[size_t(i)] = std::isfinite(x) ? x * window_[size_t(i)] : 0.0f;
    }
    fft_.forward(in_re_.data(), in_im_.data(), out_re_.data(), out_im_.data());
    // The same 2/N factor applies to every bin from 1 to N/2, the last bin included.
    const float scale = 2.0f / float(length_);
    // The 1e-9 floor stays the divisor in decibels when the frame is all zeros.
    peak_ = 1e-9f;
    magnitude_[0] = 0.0f;
    for (int k = 1; k <= length_ / 2; ++k) {
        const float m = std::hypot(out_re_[size_t(k)], out_im_[size_t(k)]) * scale;
        magnitude_[size_t(k)] = m;
        peak_ = m > peak_ ? m : peak_;
    }
}

double SpectrumAnalyzer::decibels(int bin) const {
    if (length_ == 0 || bin < 0 || bin > length_ / 2) {
        return -kRangeDb;
    }
    // The added 1e-9 keeps log10 finite on a zero bin, which reads about −180 dB, below -kRangeDb;
    // the peak bin reads 0 dB.
    return 20.0 * std::log10(double(magnitude_[size_t(bin)]) / peak_ + 1e-9);
}

const char* frequencyReadout(double frequency_hz, char* text, int size) {
    // Exactly 1000 Hz takes the Hz branch and prints as 1000Hz.
    if (frequency_hz > 1000.0) {
        std::snprintf(text, size_t(size), "\xc6\x92%.2fkHz", frequency_hz / 1000.0);
    } else {
        std::snprintf(text, size_t(size), "\xc6\x92%.0fHz", frequency_hz);
    }
    return text;
}

} // namespace sonavirex::engine
