/*
 * Builds a console's colour pairs from whether the background is light, and picks the pair for a
 * field style. The first colour of each pair is the background, as the console pair shows.
 */
#include "field_palette.h"

namespace sonavirex {

ColourPair FieldPalette::forStyle(FieldStyle style) const {
    switch (style) {
    case FieldStyle::Normal:
        return normal;
    case FieldStyle::Highlighted:
        return highlighted;
    case FieldStyle::Finished:
        // Finished, and any value outside the three enumerators, falls through to the finished
        // pair.
        break;
    }
    return finished;
}

FieldPalette fieldPalette(bool light_background) {
    const uint32_t background = light_background ? FieldPalette::kWhite : FieldPalette::kBlack;
    const uint32_t text = light_background ? FieldPalette::kBlack : FieldPalette::kWhite;
    const uint32_t highlight =
        light_background ? FieldPalette::kDarkGreen : FieldPalette::kLightMagenta;
    FieldPalette palette;
    palette.console = {background, text};
    palette.normal = {background, text};
    palette.highlighted = {background, highlight};
    palette.finished = {highlight, background};
    return palette;
}

bool isLightColour(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF;
    const uint32_t g = (rgb >> 8) & 0xFF;
    const uint32_t b = rgb & 0xFF;
    // Compares luma times 1000 in integers; mid grey 0x808080 gives (299+587+114)*128 = 128000,
    // exactly the threshold, so it counts as light.
    return 299 * r + 587 * g + 114 * b >= 128 * 1000;
}

} // namespace sonavirex
