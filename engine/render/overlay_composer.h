#pragma once

// One picture of the map over the camera picture. The window, the snapshots,
// the annotated video and the export all compose from the map's values, so the
// same map over the same picture gives the same pixels everywhere:
//   - the camera picture (packed B, G, R bytes) as opaque 0xFFRRGGBB pixels,
//     or black where no picture is shown;
//   - the map stretched into the calibrated rectangle and combined by the
//     transparency α (overlayMode: copied without a picture, black keyed out
//     at α 255, added scaled by α below); from a map bitmap (the bitmap's
//     stretch) or from the map's values (colour looked up per output pixel);
//   - every pixel opaque, whatever was laid on it.

#include "engine/render/map_overlay_pass.h"
#include "engine/render/overlay_blend.h"

#include <cstdint>

namespace sonavirex::engine {

// Packed rows of B, G, R bytes, width · 3 bytes each, no padding.
struct CameraPicture {
    const uint8_t* bgr = nullptr;
    int width = 0;
    int height = 0;
    bool shown() const { return bgr != nullptr && width > 0 && height > 0; }
};

// The rendered map bitmap (0x00RRGGBB, 0 is no colour).
struct MapPicture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool shown() const { return pixels != nullptr && width > 0 && height > 0; }
};

struct OverlaySize {
    int width = 0;
    int height = 0;
};

// The composed picture's size: the camera picture's; without one the map's;
// 0 x 0 when neither is there.
OverlaySize overlaySize(const CameraPicture& picture, const MapPicture& map);
// The same for a map's values: without a picture the size of the map's
// bitmap (three times the map's).
OverlaySize overlaySize(const CameraPicture& picture, const MapValues& map);

// Composes into target, which must be overlaySize() large (nothing is written
// otherwise). alpha is the map's transparency, 25..255.
void composeOverlay(const CameraPicture& picture, const MapPicture& map, int alpha,
                    const OverlayCalibration& calibration, const PixelSurface& target);

// The same from the map's values: each output pixel's colour is looked up at
// the output's resolution, in one pass with the stretch and the blend
// (pass keeps its tables between pictures of one size). Without a camera
// picture the output is the map bitmap's size (three times the map's).
// Only the target's rows [firstRow, endRow) when given (endRow < 0: to the
// last): workers composing one picture take a band of rows each.
void composeOverlay(const CameraPicture& picture, const MapValues& map, int alpha,
                    const OverlayCalibration& calibration, const PixelSurface& target,
                    MapOverlayPass& pass, int firstRow = 0, int endRow = -1);

} // namespace sonavirex::engine
