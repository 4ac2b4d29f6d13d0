#pragma once

#include "colour_pair.h"
#include "field_style.h"

#include <cstdint>

namespace sonavirex {

// Colours of a field console, from the application style. Light style: black
// text on white, highlight dark green; dark style: white text on black,
// highlight light magenta. The field styles use only these three colours, so
// every pair stays readable in both styles:
//   Normal       the console's own colours (a value among the text),
//   Highlighted  highlight-coloured text on the console background,
//   Finished     reversed: console-background text on the highlight colour.
struct FieldPalette {
    static constexpr uint32_t kWhite = 0xFFFFFF;
    static constexpr uint32_t kBlack = 0x000000;
    static constexpr uint32_t kDarkGreen = 0x006400;
    static constexpr uint32_t kLightMagenta = 0xFF80FF;

    ColourPair console;
    ColourPair normal;
    ColourPair highlighted;
    ColourPair finished;

    ColourPair forStyle(FieldStyle style) const;
};

FieldPalette fieldPalette(bool light_background);

// Whether the application background (0xRRGGBB) counts as light: its luma
// (ITU-R BT.601 weights) is at least half the range.
bool isLightColour(uint32_t rgb);

} // namespace sonavirex
