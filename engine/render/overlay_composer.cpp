/*
 * Builds one composed picture. overlaySize picks the output size, and fits rejects a target of any
 * other size. fillPicture then writes the camera picture, or black, as opaque pixels. Only after
 * that is the map combined onto those pixels: a map bitmap is stretched by blendMapOverlay, or a
 * MapOverlayPass colours and blends straight from the map's values. The fill must come first
 * because the KeyBlack and Additive modes read the picture pixels they write over.
 */
#include "engine/render/overlay_composer.h"

#include "engine/simd/picture_pixels.h"

#include <algorithm>

namespace sonavirex::engine {

OverlaySize overlaySize(const CameraPicture& picture, const MapPicture& map) {
    if (picture.shown()) {
        return {picture.width, picture.height};
    }
    // Every blend mode keeps the picture's alpha byte, so the result stays
    // opaque although the map's own alpha byte is 0.
    if (map.shown()) {
        return {map.width, map.height};
    }
    return {};
}

OverlaySize overlaySize(const CameraPicture& picture, const MapValues& map) {
    if (picture.shown()) {
        return {picture.width, picture.height};
    }
    if (map.shown()) {
        // Without a picture the output takes the bitmap size for the values, three times per side:
        // a 384 x 216 map gives 1152 x 648.
        return {3 * map.width, 3 * map.height};
    }
    return {};
}

namespace {

bool fits(const OverlaySize& size, const PixelSurface& target) {
    // A zero size, with neither picture nor map, writes nothing, and a target of any other size is
    // refused outright.
    return size.width > 0 && target.pixels != nullptr && target.width == size.width &&
           target.height == size.height && target.stride >= target.width;
}

// The camera picture as opaque pixels, or opaque black without one.
void fillPicture(const CameraPicture& picture, const OverlaySize& size, const PixelSurface& target,
                 int firstRow = 0, int endRow = -1) {
    const bool video = picture.shown();
    const Asm_x64::PicturePixelsRoutine toPixels = Asm_x64::selectPicturePixels();
    // An endRow below 0 runs to the last row and firstRow is clamped at 0, so a band such as [200,
    // 400) fills only those rows.
    const int end = endRow < 0 ? size.height : std::min(endRow, size.height);
    for (int y = std::max(firstRow, 0); y < end; ++y) {
        uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
        if (!video) {
            std::fill(row, row + size.width, 0xFF000000u);
            continue;
        }
        // Source rows are width · 3 bytes with no padding. Whenever video is shown, size equals
        // the picture's size, so row y of the picture feeds row y of the target.
        toPixels(picture.bgr + size_t(y) * size_t(picture.width) * 3, row, size.width);
    }
}

} // namespace

void composeOverlay(const CameraPicture& picture, const MapPicture& map, int alpha,
                    const OverlayCalibration& calibration, const PixelSurface& target) {
    const OverlaySize size = overlaySize(picture, map);
    if (!fits(size, target)) {
        return;
    }
    const bool video = picture.shown();
    fillPicture(picture, size, target);
    // Every blend mode keeps the picture's alpha byte, so the result stays
    // opaque although the map's own alpha byte is 0.
    if (map.shown()) {
        // Zoom 1 at origin (0, 0) places the calibrated rectangle relative to the whole composed
        // picture.
        const OverlayRect rect = overlayRect(size.width, size.height, 1.0, 0, 0, calibration);
        blendMapOverlay(map.pixels, map.width, map.height, target, rect, overlayMode(alpha, video),
                        alpha);
    }
}

void composeOverlay(const CameraPicture& picture, const MapValues& map, int alpha,
                    const OverlayCalibration& calibration, const PixelSurface& target,
                    MapOverlayPass& pass, int firstRow, int endRow) {
    const OverlaySize size = overlaySize(picture, map);
    if (!fits(size, target)) {
        return;
    }
    const bool video = picture.shown();
    fillPicture(picture, size, target, firstRow, endRow);
    if (map.shown()) {
        const OverlayRect rect = overlayRect(size.width, size.height, 1.0, 0, 0, calibration);
        // The pass gets the same row band, so workers sharing one target each write only their own
        // rows.
        pass.blend(map, target, rect, overlayMode(alpha, video), alpha, firstRow, endRow);
    }
}

} // namespace sonavirex::engine
