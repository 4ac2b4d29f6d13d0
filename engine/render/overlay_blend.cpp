/*
 * Lays a coloured map bitmap over a picture and works out where and how it goes. overlayRect
 * places the map's rectangle from the zoomed client size and the calibration; overlayMode picks
 * the blend from the alpha and whether video is shown. blendMapOverlay clips the rectangle to the
 * target, works out every column's two neighbouring map columns once, then per row picks two map
 * rows and blends the four neighbours' colours in 1/256 steps before combining them with the pixel
 * by the mode. The target's top byte is kept in every mode.
 */
#include "engine/render/overlay_blend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonavirex::engine {
namespace {

// One colour channel of four neighbours, weighted in 1/256 steps.
inline uint32_t lerpChannel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift, uint32_t fx,
                            uint32_t fy) {
    const uint32_t ca = (a >> shift) & 0xff;
    const uint32_t cb = (b >> shift) & 0xff;
    const uint32_t cc = (c >> shift) & 0xff;
    const uint32_t cd = (d >> shift) & 0xff;
    // Each axis's weights sum to 256, so the two steps scale by 65536 and the shift by 16 brings
    // the result back to one byte; e.g. 200 and 100 at fx = 128 with fy = 0 give 38400 · 256 >> 16
    // = 150.
    const uint32_t top = ca * (256 - fx) + cb * fx;
    const uint32_t bottom = cc * (256 - fx) + cd * fx;
    return ((top * (256 - fy) + bottom * fy) >> 16) & 0xff;
}

// Where one output position samples a map side `size` long: the two
// neighbours and the second one's weight in 1/256 steps.
struct BilinearTap {
    int first = 0;
    int second = 0;
    uint32_t fraction = 0;
};

inline BilinearTap tapAt(double at, int size) {
    // Clamping first keeps both neighbours inside the map; at the last index second equals first.
    at = std::clamp(at, 0.0, double(size - 1));
    const int first = static_cast<int>(at);
    // Worked example: at = 1.25 gives first 1, second 2 and fraction 64 (a quarter of 256).
    return {first, std::min(first + 1, size - 1), static_cast<uint32_t>((at - first) * 256.0)};
}

// The colour bytes of four neighbours blended (a, b above, c, d below).
inline uint32_t blendFour(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx,
                          uint32_t fy) {
    return (lerpChannel(a, b, c, d, 16, fx, fy) << 16) | (lerpChannel(a, b, c, d, 8, fx, fy) << 8) |
           lerpChannel(a, b, c, d, 0, fx, fy);
}

inline uint32_t addScaled(uint32_t picture, uint32_t colour, uint32_t alpha) {
    uint32_t out = picture & 0xff000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sum =
            ((picture >> shift) & 0xff) + (((colour >> shift) & 0xff) * alpha + 127) / 255;
        out |= std::min<uint32_t>(sum, 255) << shift;
    }
    return out;
}

} // namespace

OverlayRect overlayRect(int clientWidth, int clientHeight, double zoom, int originX, int originY,
                        const OverlayCalibration& calibration) {
    const double zoomedW = std::round(clientWidth * zoom);
    const double zoomedH = std::round(clientHeight * zoom);
    OverlayRect rect;
    rect.width = static_cast<int>(std::round(calibration.scaleX * zoomedW));
    rect.height = static_cast<int>(std::round(calibration.scaleY * zoomedH));
    // The calibrated rectangle is centred in the zoomed area and then shifted by the offsets as
    // fractions of it; e.g. client 800, zoom 1, scaleX 0.5, offsetX 0 gives width 400 at originX +
    // 200.
    rect.x = originX + static_cast<int>(zoomedW * calibration.offsetX + (zoomedW - rect.width) / 2);
    rect.y =
        originY + static_cast<int>(zoomedH * calibration.offsetY + (zoomedH - rect.height) / 2);
    return rect;
}

OverlayMode overlayMode(int alpha, bool videoShown) {
    // Without video the map replaces the pixels; at full alpha black map pixels let the video
    // through; below it the map is added.
    if (!videoShown) {
        return OverlayMode::Opaque;
    }
    return alpha >= 255 ? OverlayMode::KeyBlack : OverlayMode::Additive;
}

void blendMapOverlay(const uint32_t* map, int mapWidth, int mapHeight, const PixelSurface& target,
                     const OverlayRect& rect, OverlayMode mode, int alpha) {
    if (map == nullptr || target.pixels == nullptr || mapWidth <= 0 || mapHeight <= 0 ||
        rect.width <= 0 || rect.height <= 0) {
        return;
    }
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    // Clipped in 64 bits so rect.x + rect.width cannot overflow int.
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t(rect.x) + rect.width, target.width));
    const int y1 =
        static_cast<int>(std::min<int64_t>(int64_t(rect.y) + rect.height, target.height));
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const double stepX = double(mapWidth) / rect.width;
    const double stepY = double(mapHeight) / rect.height;
    const auto weight = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    // Every column's two map columns and weight, worked out once instead of
    // per pixel (the same arithmetic as a sample taken on its own).
    std::vector<BilinearTap> columns(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // The centre of output column x is mapped onto the map's pixel centres, as in
        // MapOverlayPass.
        columns[size_t(x - x0)] = tapAt((x - rect.x + 0.5) * stepX - 0.5, mapWidth);
    }
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
        const BilinearTap rows = tapAt((y - rect.y + 0.5) * stepY - 0.5, mapHeight);
        const uint32_t* upper = map + size_t(rows.first) * size_t(mapWidth);
        const uint32_t* lower = map + size_t(rows.second) * size_t(mapWidth);
        for (int x = x0; x < x1; ++x) {
            const BilinearTap& c = columns[size_t(x - x0)];
            const uint32_t colour = blendFour(upper[c.first], upper[c.second], lower[c.first],
                                              lower[c.second], c.fraction, rows.fraction);
            uint32_t& pixel = row[x];
            switch (mode) {
            case OverlayMode::Opaque:
                pixel = (pixel & 0xff000000u) | colour;
                break;
            case OverlayMode::KeyBlack:
                // Only an exactly zero blended colour counts as black, so edges blended towards
                // black still cover the video.
                if (colour != 0) {
                    pixel = (pixel & 0xff000000u) | colour;
                }
                break;
            case OverlayMode::Additive:
                pixel = addScaled(pixel, colour, weight);
                break;
            }
        }
    }
}

} // namespace sonavirex::engine
