#include "array/signal/test_signal.h"

#include "array/signal/random_stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavirex::array {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kClickLength_s = 0.001;

// Phase in cycles, reduced before the sine so that long runs keep their precision.
double tone(double frequency_hz, int64_t n, double sample_rate) {
    return std::sin(kTwoPi * std::fmod(frequency_hz / sample_rate * static_cast<double>(n), 1.0));
}

double sweep(const TestSignal& s, int64_t n, double sample_rate) {
    const double period = s.period_s > 0.0 ? s.period_s : 1.0;
    const double t = std::fmod(static_cast<double>(n) / sample_rate, period);
    const double phase =
        s.frequency_hz * t + (s.end_frequency_hz - s.frequency_hz) * t * t / (2.0 * period);
    return std::sin(kTwoPi * std::fmod(phase, 1.0));
}

// Syllables of 250 ms: each has its own pitch and formants from the seed, a
// smooth envelope over 60..90 % of its length, then a pause.
double speechLike(const TestSignal& s, int64_t n, double sample_rate) {
    const double syllable_s = 0.25;
    const double t = static_cast<double>(n) / sample_rate;
    const int64_t index = static_cast<int64_t>(std::floor(t / syllable_s));
    const double local = t - static_cast<double>(index) * syllable_s;
    const auto k = static_cast<uint64_t>(index);
    const double voiced = syllable_s * (0.75 + 0.15 * uniformAt(s.seed, k, 1));
    if (local >= voiced || uniformAt(s.seed, k, 2) < -0.7) {
        return 0.0; // pause, and some syllables stay silent
    }
    const double envelope = std::pow(std::sin(std::numbers::pi * local / voiced), 2.0);
    const double f0 = 160.0 + 60.0 * uniformAt(s.seed, k, 3);
    const double formant1 = 550.0 + 250.0 * uniformAt(s.seed, k, 4);
    const double formant2 = 1550.0 + 650.0 * uniformAt(s.seed, k, 5);
    double value = 0.0;
    double norm = 0.0;
    for (int h = 1; h <= 16; ++h) {
        const double f = h * f0;
        const double a = 1.0 / (1.0 + std::pow((f - formant1) / 150.0, 2.0)) +
                         0.5 / (1.0 + std::pow((f - formant2) / 250.0, 2.0));
        value += a * std::sin(kTwoPi * f * local);
        norm += a;
    }
    return envelope * value / norm;
}

// A click marks a known moment: periods start at sample 0 and every period_s
// (counted in whole samples, so the click starts on the same sample each time).
double click(const TestSignal& s, int64_t n, double sample_rate) {
    const int64_t period =
        std::max<int64_t>(1, std::llround((s.period_s > 0.0 ? s.period_s : 1.0) * sample_rate));
    const int64_t length = std::max<int64_t>(1, std::llround(kClickLength_s * sample_rate));
    const int64_t local = ((n % period) + period) % period;
    return local < length ? uniformAt(s.seed, static_cast<uint64_t>(n)) : 0.0;
}

} // namespace

double testSignalValue(const TestSignal& s, int64_t n, double sample_rate) {
    if (sample_rate <= 0.0) {
        return 0.0;
    }
    switch (s.kind) {
    case TestSignalKind::Silence:
        return 0.0;
    case TestSignalKind::Tone:
        return s.level * tone(s.frequency_hz, n, sample_rate);
    case TestSignalKind::Noise:
        return s.level * uniformAt(s.seed, static_cast<uint64_t>(n));
    case TestSignalKind::Sweep:
        return s.level * sweep(s, n, sample_rate);
    case TestSignalKind::SpeechLike:
        return s.level * speechLike(s, n, sample_rate);
    case TestSignalKind::Click:
        return s.level * click(s, n, sample_rate);
    }
    return 0.0;
}

} // namespace sonavirex::array
