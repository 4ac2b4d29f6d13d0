#pragma once

// A small 5x7 bitmap font for text drawn into pixel surfaces without a
// toolkit: the levels, times, weightings and bands written beside the map in
// the headless tool's pictures. Characters it has no glyph for are drawn as
// spaces; each character takes kGlyphAdvance pixels.

#include "engine/render/overlay_blend.h"

#include <cstdint>
#include <string_view>

namespace sonavirex::app {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// True when c has a glyph.
bool hasGlyph(char c);

// The width in pixels of text (no spacing after the last character).
int pixelTextWidth(std::string_view text);

// Draws text with its top-left corner at (x, y) in colour (0xAARRGGBB),
// clipped to the target.
void drawPixelText(const engine::PixelSurface& target, int x, int y, std::string_view text,
                   uint32_t colour);

} // namespace sonavirex::app
