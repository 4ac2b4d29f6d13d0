#pragma once

// Rounding of a delay in (interpolated) samples to a whole lag. The two forms
// differ only at exact halves of negative values, which real geometries do
// not produce.

#include <cstdint>

namespace sonavirex::engine {

enum class DelayRounding {
    HalfUp,           // floor(x + 0.5): the single-threaded build
    HalfAwayFromZero, // x ± 0.5 by its sign, truncated: the worker build
};

inline int32_t roundDelay(float x, DelayRounding rounding) {
    if (rounding == DelayRounding::HalfUp) {
        const float y = x + 0.5f;
        const auto t = static_cast<int32_t>(y);
        return static_cast<float>(t) > y ? t - 1 : t;
    }
    return static_cast<int32_t>(x + (x < 0.0f ? -0.5f : 0.5f));
}

} // namespace sonavirex::engine
