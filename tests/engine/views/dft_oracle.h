#pragma once

// An independent reference for the views' tests: a plain double-precision
// DFT (twiddles from a table, no FFT), and the signals the tests feed.

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace sonavirex::engine::test {

inline std::vector<std::complex<double>> dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> twiddle(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = -2.0 * std::numbers::pi * double(i) / double(n);
        twiddle[i] = {std::cos(a), std::sin(a)};
    }
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        size_t index = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += x[i] * twiddle[index];
            index = (index + k) % n;
        }
        out[k] = sum;
    }
    return out;
}

inline std::vector<double> tone(int n, double frequency_hz, double amplitude, int rate_hz,
                                double phase = 0.3) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] =
            amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * i / rate_hz + phase);
    }
    return x;
}

inline std::vector<double> whiteNoise(int n, double rms, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) {
        v = normal(generator);
    }
    return x;
}

// Pink noise by the usual sum of first-order filters over white noise,
// scaled to the given mean square.
inline std::vector<double> pinkNoise(int n, double meanSquare, unsigned seed) {
    std::vector<double> white = whiteNoise(n + 4096, 1.0, seed);
    std::vector<double> pink;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (double w : white) {
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        pink.push_back(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    pink.erase(pink.begin(), pink.begin() + 4096); // the filters' start
    double sum = 0.0;
    for (double v : pink) {
        sum += v * v;
    }
    const double scale = std::sqrt(meanSquare / (sum / double(n)));
    for (double& v : pink) {
        v *= scale;
    }
    return pink;
}

// The mean square of the periodic signal from its DFT, each bin weighted by
// gain(f) (power factor); bin 0 left out.
template <typename Gain>
double weightedMeanSquare(const std::vector<double>& x, int rate_hz, Gain gain) {
    const auto spectrum = dft(x);
    const double n = double(x.size());
    double sum = 0.0;
    for (size_t k = 1; k < spectrum.size(); ++k) {
        const double twice = k == spectrum.size() - 1 ? 1.0 : 2.0;
        sum += twice * std::norm(spectrum[k]) * gain(double(k) * rate_hz / n);
    }
    return sum / (n * n);
}

// The level as the meter read it before it measured energy: the Hann
// spectrum's powers P(k) = |X(k)|²·2/L, b = sqrt(ΣP²/(L/2+1)), 10·log10(b) + 113.
inline double peakBiasedLevel(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) {
        windowed[i] =
            x[i] * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i + 1) / double(n + 1)));
    }
    const auto spectrum = dft(windowed);
    double sum = 0.0;
    for (size_t k = 1; k < spectrum.size(); ++k) {
        const double p = std::norm(spectrum[k]) * 2.0 / double(n);
        sum += p * p;
    }
    return 10.0 * std::log10(std::sqrt(sum / double(spectrum.size()))) + 113.0;
}

} // namespace sonavirex::engine::test
