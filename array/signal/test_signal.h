#pragma once

// Test signals generated in code: any sample can be asked for by its index,
// and the same description and seed always give the same samples.

#include <cstdint>

namespace sonavirex::array {

enum class TestSignalKind {
    Silence,
    Tone,       // sine at frequency_hz
    Noise,      // white, uniform
    Sweep,      // linear from frequency_hz to end_frequency_hz over period_s, repeated
    SpeechLike, // voiced syllables: harmonics of a varying pitch, two formants, pauses
    Click,      // a 1 ms burst of white noise at the start of every period_s, silence between
};

struct TestSignal {
    TestSignalKind kind = TestSignalKind::Tone;
    double frequency_hz = 1000.0;
    double end_frequency_hz = 8000.0;
    double period_s = 1.0; // sweep and click repetition
    double level = 0.25;   // peak, as a fraction of full scale
    uint64_t seed = 1;
};

// The value at sample index n (n / sample_rate seconds), within +-level.
double testSignalValue(const TestSignal& signal, int64_t n, double sample_rate);

} // namespace sonavirex::array
