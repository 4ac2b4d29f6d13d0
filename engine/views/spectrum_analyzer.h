#pragma once

// The spectrum panels' arithmetic: N samples Hann-windowed, transformed,
// |X(k)|·2/N for k = 0..N/2 with bin 0 cleared, and the largest magnitude
// (at least 1e-9). Decibels are relative to that peak: 0 dB at the top,
// kRangeDb below it at the bottom.

#include "engine/correlation/fft_worker.h"
#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class SpectrumAnalyzer {
public:
    static constexpr double kRangeDb = 120.0;

    // length: a power of two, at least 8.
    bool build(int length);
    int length() const { return length_; }
    // Non-finite samples count as 0.
    void analyse(const float* samples);
    int bins() const { return length_ / 2 + 1; }
    const float* magnitudes() const { return magnitude_.data(); }
    float peak() const { return peak_; }
    // 20·log10(|X(k)|/peak + 1e-9).
    double decibels(int bin) const;

private:
    FftWorker fft_;
    int length_ = 0;
    float peak_ = 1e-9f;
    platform::AlignedArray<float> window_;
    platform::AlignedArray<float> in_re_;
    platform::AlignedArray<float> in_im_;
    platform::AlignedArray<float> out_re_;
    platform::AlignedArray<float> out_im_;
    platform::AlignedArray<float> magnitude_;
};

// The frequency readout under the cursor: "ƒ%.2fkHz" above 1 kHz, "ƒ%.0fHz" below.
const char* frequencyReadout(double frequency_hz, char* text, int size);

} // namespace sonavirex::engine
