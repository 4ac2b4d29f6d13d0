#pragma once

// Signals and helpers for the spectra and correlation tests.

#include "engine/correlation/cross_correlator.h"
#include "engine/correlation/mic_input.h"

#include <complex>
#include <random>
#include <vector>

namespace sonavirex::engine::test {

// Seeded white noise, uniform in [-level, level).
inline std::vector<float> whiteNoise(size_t n, unsigned seed, float level = 0.25f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pick(-level, level);
    std::vector<float> out(n);
    for (float& v : out) {
        v = pick(random);
    }
    return out;
}

// The same noise with an integer delay: out[t] = source[t + offset - delay].
inline std::vector<float> delayed(const std::vector<float>& source, size_t offset, size_t length,
                                  int delay) {
    std::vector<float> out(length);
    for (size_t t = 0; t < length; ++t) {
        out[t] = source[offset + t - size_t(delay)];
    }
    return out;
}

// A plain DFT in double precision (the reference for the packed transforms).
inline std::vector<std::complex<double>> dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    const double pi2 = 2.0 * 3.14159265358979323846;
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            sum += x[t] * std::polar(1.0, -pi2 * double(k * t % n) / double(n));
        }
        out[k] = sum;
    }
    return out;
}

// A geometry of M microphones (positions do not matter to the correlator).
inline MicArrayGeometry lineGeometry(int mics) {
    MicArrayGeometry geometry;
    geometry.build(mics);
    for (int m = 0; m < mics; ++m) {
        geometry.setPosition(m, array::MicPosition{0.05f * float(m), 0.0f, 0.0f});
    }
    return geometry;
}

// The index of the largest value.
inline size_t argMax(const float* values, size_t n) {
    size_t best = 0;
    for (size_t i = 1; i < n; ++i) {
        if (values[i] > values[best]) {
            best = i;
        }
    }
    return best;
}

} // namespace sonavirex::engine::test
