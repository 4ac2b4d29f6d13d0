#pragma once

// The input level meter (0..32) of captured 32-bit samples: the 16-bit
// equivalent RMS of each block, smoothed by half toward every new value,
// and mapped from 45..105 dB onto 0..32. The smoother follows every block,
// silence included, so the meter falls back after the sound stops.

#include <cstdint>

namespace sonavirex::audio {

class InputLevel {
public:
    static constexpr int kMax = 32;

    // 16-bit equivalent RMS: sqrt(sum of squares x 2^-32 / n).
    static double rms16(const int32_t* samples, int count);
    static int levelOf(double smoothed_rms);

    // One block; returns the new level.
    int add(const int32_t* samples, int count);
    int level() const { return level_; }
    void reset() {
        smoothed_ = 0.0;
        level_ = 0;
    }

private:
    double smoothed_ = 0.0;
    int level_ = 0;
};

// Multiplies by the boost factor, saturating at the 32-bit limits; factors
// of 1 or less leave the samples alone.
void applyBoost(int32_t* samples, int count, double boost);

// The capture rate: the requested one when it lies in 8000..192000 Hz,
// else the engine's rate.
int captureRate(int requested_hz, int engine_rate_hz);

} // namespace sonavirex::audio
