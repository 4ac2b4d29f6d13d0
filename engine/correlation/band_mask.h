#pragma once

// The band mask: a per-bin factor over all N bins of a spectrum that passes
// the bins of the chosen band (and their mirror images) and attenuates the
// others by 1/128 (about -42 dB).

namespace sonavirex::engine {

inline constexpr float kBandStopFactor = 0.0078125f; // 1/128

// Fills N factors for the band [low, high] Hz at the given rate. Returns true
// when the band is the full band (low <= 1 Hz and high >= fs/2 - 1): the mask
// is then not needed and left as all ones.
bool fillBandMask(float* mask, int length, double sampleRate_hz, double low_hz, double high_hz);

} // namespace sonavirex::engine
