#pragma once

// Drawing the mouse pointer into captured pictures (32-bit B G R A, rows
// stride_pixels apart): the cursor's own image with an optional shadow, a
// drawn arrow where the cursor's image cannot be read, and the click
// indicator's five icons. Everything outside the picture is clipped.

#include <cstdint>
#include <vector>

namespace sonavirex::video {

// A cursor's picture: premultiplied A R G B, hot spot inside it.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<uint32_t> argb;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct PixelTarget {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride_pixels = 0;
};

// The shadow lies this far right and down of the cursor, at half its opacity.
inline constexpr int kCursorShadowOffset = 3;
// The click indicator's colour (R G B).
inline constexpr uint32_t kClickIndicatorRgb = 0xFFD200;
// Icon 0 is shown while a button is down, icons 1 .. 4 one per frame after.
inline constexpr int kClickIcons = 5;

// A black-edged white arrow, hot spot at its tip.
const CursorImage& drawnArrow();

// The cursor with its hot spot at (x, y); the shadow first, under it.
void drawCursor(const PixelTarget& target, const CursorImage& cursor, int x, int y, bool shadow);

// Icon 0 .. 4 centred on (x, y): a ring, then rings growing and fading.
void drawClickIcon(const PixelTarget& target, int icon, int x, int y);

} // namespace sonavirex::video
