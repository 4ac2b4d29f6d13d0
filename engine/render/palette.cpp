/*
 * Builds each mode's palette once. Entry i is coloured from v = 65535 − i, so low entries are blue
 * and high entries red, and each quarter of the range ramps one channel.
 */
#include "engine/render/palette.h"

#include <cstddef>

namespace sonavirex::engine {

void fillPalette(Palette& palette, bool colourMode) {
    constexpr double kQuarter = 16383.75;
    constexpr double kScale = 4.0 / 65535.0 * 255.0;
    constexpr double kVioletStart = 62258.25;
    for (int i = 0; i < kPaletteEntries; ++i) {
        const double v = 65535.0 - i;
        int red = 0;
        int green = 0;
        int blue = 0;
        // Example: i = 65535 gives v = 0, which is pure red; i = 49152 gives v = 16383, so green =
        // 16383 · kScale, truncated to 254.
        if (v < kQuarter) {
            red = 255;
            green = static_cast<int>(v * kScale);
        } else if (v < 2 * kQuarter) {
            red = static_cast<int>(((kQuarter - v) * 4.0 / 65535.0 + 1.0) * 255.0);
            green = 255;
        } else if (v < 3 * kQuarter) {
            green = 255;
            blue = static_cast<int>((v - 2 * kQuarter) * kScale);
        } else {
            green = static_cast<int>(((3 * kQuarter - v) * 4.0 / 65535.0 + 1.0) * 255.0);
            blue = 255;
        }
        // Colour mode adds red where v is above 0.95 · 65535. At i = 1 red is 254, fading to 0 at
        // the start of that band.
        if (colourMode && v > kVioletStart) {
            red = static_cast<int>((v - kVioletStart) / 0.05 / 65535.0 * 255.0);
        }
        palette[std::size_t(i)] = packColour(red, green, blue);
    }
    // This is set after the loop so that entry 0 stays 0 (no colour) in both modes, overriding the
    // colour the loop gave it.
    palette[0] = 0;
}

const Palette& standardPalette(bool colourMode) {
    // Function statics: filled on first use, thread-safe.
    static const Palette* const kPlain = [] {
        static Palette palette;
        fillPalette(palette, false);
        return &palette;
    }();
    static const Palette* const kColour = [] {
        static Palette palette;
        fillPalette(palette, true);
        return &palette;
    }();
    return colourMode ? *kColour : *kPlain;
}

} // namespace sonavirex::engine
