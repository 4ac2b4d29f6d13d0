#pragma once

// Counter-based random numbers: the value for (seed, a, b) is a pure function
// of its arguments, so any sample of a signal can be rendered on its own and
// the result never depends on how rendering was cut into blocks.

#include <cstdint>

namespace sonavirex::array {

constexpr uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr uint64_t randomBits(uint64_t seed, uint64_t a, uint64_t b = 0) {
    return mix64(seed ^ mix64(a ^ mix64(b + 0x632BE59BD9B4E019ull)));
}

// Uniform in [-1, 1).
inline double uniformAt(uint64_t seed, uint64_t a, uint64_t b = 0) {
    return static_cast<double>(randomBits(seed, a, b) >> 11) * 0x1.0p-52 - 1.0;
}

// Close to a unit normal (sum of four uniforms), bounded at about +-3.5.
inline double gaussianAt(uint64_t seed, uint64_t a, uint64_t b = 0) {
    const uint64_t bits = randomBits(seed, a, b);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        sum += static_cast<double>((bits >> (16 * i)) & 0xFFFF) / 65536.0;
    }
    return (sum - 2.0) * 1.7320508075688772; // variance 4/12 scaled to 1
}

} // namespace sonavirex::array
