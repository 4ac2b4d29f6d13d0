#pragma once

// The scalar forms of the SSE minimum and maximum, operand order included:
// minps(a, b) gives b unless a < b, so a NaN in b passes through the minimum
// and is replaced by the lower bound in the maximum.

namespace sonavirex::Asm_x64 {

inline float minLikeSse(float a, float b) {
    return a < b ? a : b;
}

inline float maxLikeSse(float a, float b) {
    return a > b ? a : b;
}

// Upper bound first, then lower bound.
inline float clampLikeSse(float value, float lower, float upper) {
    return maxLikeSse(minLikeSse(upper, value), lower);
}

} // namespace sonavirex::Asm_x64
