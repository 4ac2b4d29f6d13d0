#pragma once

// Rounding of a delay in (interpolated) samples to a whole lag: to nearest,
// halves away from zero (x ± 0.5 by its sign, truncated). Every build uses
// this one rule, whatever the thread count: exact halves do occur in float
// arithmetic with real layouts (-19.5 samples with the 48-microphone array),
// and the rule is symmetric, so swapping a pair's microphones only flips the
// sign of its delay.

#include <cstdint>

namespace sonavirex::engine {

inline int32_t roundDelay(float x) {
    return static_cast<int32_t>(x + (x < 0.0f ? -0.5f : 0.5f));
}

} // namespace sonavirex::engine
