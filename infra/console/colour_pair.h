#pragma once

#include <cstdint>

namespace sonavirex {

// Background and text colour, each 0xRRGGBB.
struct ColourPair {
    uint32_t background = 0;
    uint32_t text = 0;

    bool operator==(const ColourPair&) const = default;
};

} // namespace sonavirex
