#pragma once

// The playback bar's level curve: the record's level array averaged into one
// value per pixel column and scaled so that the largest value reaches half
// the bar's height; drawn symmetrically about the middle line. No curve for a
// bar narrower than 16 or wider than 8193 pixels, or when the largest value
// is below a tiny floor.

#include <cstddef>
#include <vector>

namespace sonavirex::app {

inline constexpr int kMinEnvelopeWidth = 16;
inline constexpr int kMaxEnvelopeWidth = 8193;
inline constexpr float kEnvelopeFloor = 1e-12f;

// Half-heights in pixels per column (empty: no curve).
std::vector<float> levelEnvelope(const float* levels, size_t count, float maximum, int width,
                                 int height);

} // namespace sonavirex::app
