#pragma once

// What one overlay picture is made of, copied out of the live session: the
// camera's latest picture, the map bitmap and the map's transparency. The
// window composes its image from one and keeps it; the headless tool composes
// its snapshots and video pictures the same way. Copying first keeps the
// bitmap lock short: the engine thread is never held up by the stretch.
// Owner thread only; the buffers are reused and grow with the picture size.

#include "engine/render/overlay_composer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::engine {
class MapBitmap;
struct RenderState;
} // namespace sonavirex::engine

namespace sonavirex::app {

class LiveCamera;

class OverlayFrame {
public:
    // Copies the camera's latest picture (when one arrived) and the map
    // bitmap. False when there is neither: nothing to show.
    bool capture(const LiveCamera& camera, const engine::MapBitmap& bitmap,
                 const engine::RenderState& render);

    // The same from pictures in hand (bgr: packed B, G, R rows; may be null).
    bool assign(const uint8_t* bgr, int width, int height, const uint32_t* map, int map_width,
                int map_height, int alpha);

    void setCalibration(const engine::OverlayCalibration& calibration) {
        calibration_ = calibration;
    }
    // The array's sound level ("72.3dB(A)[F]"; "" for none), drawn
    // right-aligned in the top right corner, white over a black shadow.
    void setLevelText(std::string text) { level_text_ = std::move(text); }
    const std::string& levelText() const { return level_text_; }

    // The composed size: the camera picture's, else the map's.
    engine::OverlaySize size() const { return engine::overlaySize(picture(), map()); }
    bool hasPicture() const { return picture().shown(); }
    int alpha() const { return alpha_; }

    // Composes into target (size() large).
    void composeInto(const engine::PixelSurface& target) const;

    engine::CameraPicture picture() const;
    engine::MapPicture map() const;

private:
    std::vector<uint8_t> bgr_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> map_;
    int map_width_ = 0;
    int map_height_ = 0;
    int alpha_ = 255;
    engine::OverlayCalibration calibration_;
    std::string level_text_;
};

} // namespace sonavirex::app
