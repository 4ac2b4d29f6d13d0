#pragma once

// The player's stream format and buffer sizing: 16-bit mono PCM; 32
// buffers of 64 ms each, rounded up to a multiple of 2048 bytes.

#include <cmath>

namespace sonavirex::audio {

inline constexpr int kPlayerBuffers = 32;
inline constexpr int kPlayerBufferMs = 64;

constexpr int playerBytesPerSecond(int rate_hz) {
    return rate_hz * 2;
}

constexpr int playerBufferBytes(int rate_hz) {
    return (kPlayerBufferMs * playerBytesPerSecond(rate_hz) / 1000 + 2047) / 2048 * 2048;
}

// Slow motion plays slower and lower: the engine's rate divided by the
// playback time factor, rounded to the nearest integer. 0 for a factor that
// is not a positive finite number.
inline int listeningRate(int engine_rate_hz, double time_factor) {
    if (!(time_factor > 0.0) || !std::isfinite(time_factor)) {
        return 0;
    }
    return int(std::lround(double(engine_rate_hz) / time_factor));
}

} // namespace sonavirex::audio
