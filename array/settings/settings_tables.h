#pragma once

// The value tables the engine's processing settings are checked against, in
// the order the set-up lists show them.

#include <span>

namespace sonavirex::array {

struct GridSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

// 48000, 96000, 192000 Hz.
std::span<const int> sampleRates();

// 65536 down to 128 samples.
std::span<const int> frameSizes();

// 1, 2, 4 ... 64.
std::span<const int> overlapDivisors();

// The 31 base distances in metres, 0.5 to 50.
std::span<const float> baseDistances();

// The 24 grid sizes; 16:9 first, then 4:3, and 384x216 once more at the end.
std::span<const GridSize> gridSizes();

} // namespace sonavirex::array
