#pragma once

// Laying the map bitmap over the picture in the map view: the bitmap is
// stretched (bilinear) into a rectangle placed by the video calibration, then
// copied or blended onto a 32-bit picture.
//
// Pixels are 0xAARRGGBB words; the map's own alpha byte is 0 and a map pixel
// of 0 (black) means "no colour". The picture's alpha byte is kept.

#include <cstdint>

namespace sonavirex::engine {

struct PixelSurface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // pixels from one row to the next
};

struct OverlayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Video calibration of the map against the picture.
struct OverlayCalibration {
    float scaleX = 1.0f;  // VZCX
    float scaleY = 1.0f;  // VZCY
    float offsetX = 0.0f; // VOX, a fraction of the zoomed width
    float offsetY = 0.0f; // VOY
};

// The map's rectangle in a view of client size (w, h) at zoom z with the view
// origin (originX, originY): zoomed size (W, H) = (round(w·z), round(h·z));
// size (round(VZCX·W), round(VZCY·H)); origin + (W·VOX + (W - width)/2,
// H·VOY + (H - height)/2).
OverlayRect overlayRect(int clientWidth, int clientHeight, double zoom, int originX, int originY,
                        const OverlayCalibration& calibration);

enum class OverlayMode {
    Opaque,   // no video picture: the map is copied as it is
    KeyBlack, // α = 255 over video: coloured pixels opaque, black transparent
    Additive, // α < 255 over video: picture + map · α/255, per channel, saturating
};

// The mode for a transparency α (25..255) with or without a video picture.
OverlayMode overlayMode(int alpha, bool videoShown);

// Stretches map (mapWidth x mapHeight) into rect of target (clipped to the
// target) and combines it by mode.
void blendMapOverlay(const uint32_t* map, int mapWidth, int mapHeight, const PixelSurface& target,
                     const OverlayRect& rect, OverlayMode mode, int alpha);

} // namespace sonavirex::engine
