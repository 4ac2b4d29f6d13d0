/*
 * Synthesises the simulator's named sounds as 16-bit samples and writes them as raw frame files.
 * Each generator builds a double-precision signal of n samples. Those signals are tones,
 * fixed-seed noises, harmonic series, a machine hum and speech-like syllables. quantised()
 * normalises each signal to its own peak before conversion, so loudness does not depend on the
 * generator. simulatorSound() maps a name to its generator, and writeSoundFile() writes through a
 * temporary file that is then renamed over the target.
 */
#include "audio/simulator/simulator_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

namespace sonavirex::audio {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// With 0.5 of full scale the peak maps to lround(16383.5) = 16384, leaving headroom when several
// sources are mixed.
constexpr double kPeak = 0.5; // of full scale: room for seven sources

std::vector<int16_t> quantised(const std::vector<double>& x) {
    // Starts above zero so an all-zero signal does not divide by zero; it simply stays all zeros.
    double peak = 1e-12;
    for (double v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        out[i] = int16_t(std::lround(x[i] / peak * kPeak * 32767.0));
    }
    return out;
}

std::vector<double> tone(size_t n, int rate, double f) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = std::sin(kTwoPi * f * double(i) / rate);
    }
    return x;
}

std::vector<double> whiteNoise(size_t n, unsigned seed) {
    // A fixed seed makes every noise sound identical on each run, and different sounds use
    // different seeds so they are not correlated.
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) {
        v = normal(generator);
    }
    return x;
}

// A sum of first-order low-pass filters over white noise: about 1/f.
std::vector<double> pinkNoise(size_t n, unsigned seed) {
    std::vector<double> x = whiteNoise(n, seed);
    // Each term is a one-pole low-pass with its own pole; their sum plus a little direct signal
    // approximates a 1/f slope.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    for (double& v : x) {
        b0 = 0.99886 * b0 + v * 0.0555179;
        b1 = 0.99332 * b1 + v * 0.0750759;
        b2 = 0.96900 * b2 + v * 0.1538520;
        b3 = 0.86650 * b3 + v * 0.3104856;
        b4 = 0.55000 * b4 + v * 0.5329522;
        v = b0 + b1 + b2 + b3 + b4 + v * 0.5362;
    }
    return x;
}

// Fundamental and harmonics falling 6 dB per octave.
std::vector<double> harmonics(size_t n, int rate, double f0, int count) {
    std::vector<double> x(n, 0.0);
    // Stops at the Nyquist limit: AC1's 220 Hz with 16 harmonics reaches 3520 Hz, well under 24
    // kHz at 48 kHz, so all 16 are kept.
    for (int h = 1; h <= count && f0 * h < rate / 2.0; ++h) {
        for (size_t i = 0; i < n; ++i) {
            // Amplitude 1/h gives the 6 dB per octave fall, and the phase offset 0.7h keeps the
            // harmonics from all peaking together.
            x[i] += std::sin(kTwoPi * f0 * h * double(i) / rate + 0.7 * h) / h;
        }
    }
    return x;
}

// A machine: a hum with harmonics, a rotating-part whine and some noise.
std::vector<double> machine(size_t n, int rate) {
    std::vector<double> x = harmonics(n, rate, 97.0, 12);
    const std::vector<double> noise = whiteNoise(n, 11);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // A 2350 Hz whine is amplitude-modulated by 30% at 6 Hz, on top of a 97 Hz hum and low
        // white noise.
        x[i] += 0.4 * std::sin(kTwoPi * 2350.0 * t) * (1.0 + 0.3 * std::sin(kTwoPi * 6.0 * t)) +
                0.08 * noise[i];
    }
    return x;
}

// Speech-like: voiced syllables (a pulse train at a gliding pitch through
// three formant resonators), pauses between them, a hiss now and then.
std::vector<double> speechLike(size_t n, int rate) {
    std::vector<double> x(n, 0.0);
    const std::vector<double> hiss = whiteNoise(n, 5);
    const double formants[][3] = {{730, 1090, 2440},
                                  {270, 2290, 3010},
                                  {570, 840, 2410},
                                  {300, 870, 2240},
                                  {530, 1840, 2480}};
    const double syllable_s = 0.22;
    const double pause_s = 0.12;
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The syllable and pause cycle repeats every 0.34 s, and its index picks the vowel row,
        // cycling through the five rows.
        const double cycle = std::fmod(t, syllable_s + pause_s);
        const int syllable = int(t / (syllable_s + pause_s));
        // Pauses stay silent, and the pitch phase does not advance during them.
        if (cycle >= syllable_s) {
            continue;
        }
        // A half-sine envelope rises and falls across each 0.22 s syllable.
        const double envelope = std::sin(std::numbers::pi * cycle / syllable_s);
        const double pitch = 120.0 + 30.0 * std::sin(kTwoPi * 0.7 * t);
        // The phase is accumulated rather than computed from t, so the gliding pitch (120 ± 30 Hz
        // at 0.7 Hz) stays continuous.
        phase += kTwoPi * pitch / rate;
        const double* f = formants[syllable % 5];
        double v = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Harmonics of the pitch near each formant carry the vowel.
            const double h = std::max(1.0, std::round(f[k] / pitch));
            v += std::sin(h * phase) / (k + 1);
            v += 0.5 * std::sin((h + 1) * phase) / (k + 1);
        }
        // Syllables 2, 5, 8 and so on open with 60 ms of hiss instead of voicing.
        const bool fricative = syllable % 3 == 2 && cycle < 0.06;
        x[i] = envelope * (fricative ? 0.6 * hiss[i] : v);
    }
    return x;
}

// Noise in bursts of a tenth of a second, one in four gated on.
std::vector<double> bursts(size_t n, int rate, unsigned seed) {
    std::vector<double> x = whiteNoise(n, seed);
    for (size_t i = 0; i < n; ++i) {
        // The slot number is floor(t × 10), so noise is on for 0.1 s and off for the next 0.3 s.
        const int slot = int(double(i) / rate * 10.0);
        x[i] *= slot % 4 == 0 ? 1.0 : 0.0;
    }
    return x;
}

} // namespace

const std::vector<std::string>& simulatorSoundNames() {
    static const std::vector<std::string> names = {
        "TX1.SOUND",       "AC1.SOUND",       "MT1.SOUND",        "PE1.SOUND",
        "SH1.SOUND",       "SH2.SOUND",       "SIN1000.SOUND",    "SIN75Hz.SOUND",
        "SIN100Hz.SOUND",  "SIN250Hz.SOUND",  "SIN500Hz.SOUND",   "SIN1000Hz.SOUND",
        "SIN1234Hz.SOUND", "SIN2000Hz.SOUND", "SIN3000Hz.SOUND",  "SIN5000Hz.SOUND",
        "SIN6000Hz.SOUND", "SIN8000Hz.SOUND", "SIN10000Hz.SOUND", "SIN20000Hz.SOUND"};
    return names;
}

std::vector<int16_t> simulatorSound(const std::string& name, int rate_hz, double seconds) {
    // Negative or NaN durations and ones over 600 s are refused; the negated comparison also
    // catches NaN.
    if (rate_hz <= 0 || !(seconds > 0.0) || seconds > 600.0) {
        return {};
    }
    // The defaults give 8 × 48000 = 384000 samples.
    const size_t n = size_t(std::llround(seconds * rate_hz));
    if (name == "TX1.SOUND") {
        return quantised(speechLike(n, rate_hz));
    }
    if (name == "AC1.SOUND") {
        return quantised(harmonics(n, rate_hz, 220.0, 16));
    }
    if (name == "MT1.SOUND") {
        return quantised(machine(n, rate_hz));
    }
    if (name == "PE1.SOUND") {
        return quantised(pinkNoise(n, 3));
    }
    if (name == "SH1.SOUND") {
        return quantised(whiteNoise(n, 7));
    }
    if (name == "SH2.SOUND") {
        return quantised(bursts(n, rate_hz, 9));
    }
    // This name has no "Hz", so it cannot go through the parse below.
    if (name == "SIN1000.SOUND") {
        return quantised(tone(n, rate_hz, 1000.0));
    }
    unsigned frequency = 0;
    char tail[16] = {};
    // The pattern needs the text after "Hz" to be exactly ".SOUND" and the frequency to lie below
    // half the rate; for example, SIN20000Hz passes at 48 kHz because 20000 < 24000.
    if (std::sscanf(name.c_str(), "SIN%uHz%15s", &frequency, tail) == 2 &&
        std::string(tail) == ".SOUND" && frequency > 0 && frequency < unsigned(rate_hz) / 2) {
        // Only listed names are accepted, so a well-formed but unlisted frequency such as
        // SIN440Hz.SOUND returns empty.
        for (const std::string& known : simulatorSoundNames()) {
            if (known == name) {
                return quantised(tone(n, rate_hz, double(frequency)));
            }
        }
    }
    return {};
}

bool writeSoundFile(const std::string& path, const std::vector<int16_t>& samples,
                    std::string& error) {
    // Writing to a temporary name and renaming it means a reader never sees a half-written file at
    // path.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create '" + temporary + "'";
            return false;
        }
        // The buffer starts zeroed, so bytes 2 and 3 of each frame stay 0 and only the low and
        // high bytes of the sample are filled in.
        std::vector<char> frames(samples.size() * 4, 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            frames[4 * i] = char(v & 0xff);
            frames[4 * i + 1] = char(v >> 8);
        }
        out.write(frames.data(), std::streamsize(frames.size()));
        // Flushing before the stream closes surfaces write errors while they can still be
        // reported.
        if (!out.flush()) {
            error = "cannot write '" + temporary + "'";
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot replace '" + path + "': " + code.message();
        // After a failed rename the temporary file is removed so it is not left lying around.
        std::filesystem::remove(temporary, code);
        return false;
    }
    return true;
}

} // namespace sonavirex::audio
