#pragma once

// The map's colour palette: 65536 32-bit entries (blue in bits 0-7, green
// 8-15, red 16-23, bits 24-31 zero), red at the top of the decibel window,
// then yellow, green, cyan and blue toward the bottom. Entry 0 is 0 (no
// colour). The colour mode also fades the bottom 5 % from blue into violet.

#include <array>
#include <cstdint>

namespace sonavirex::engine {

inline constexpr int kPaletteEntries = 65536;

using Palette = std::array<uint32_t, kPaletteEntries>;

void fillPalette(Palette& palette, bool colourMode);

// The palette of each mode, filled once and never changed afterwards, so a
// map's colouring can be copied to another thread as a pointer.
const Palette& standardPalette(bool colourMode);

constexpr uint32_t packColour(int red, int green, int blue) {
    return (uint32_t(red & 0xff) << 16) | (uint32_t(green & 0xff) << 8) | uint32_t(blue & 0xff);
}

} // namespace sonavirex::engine
