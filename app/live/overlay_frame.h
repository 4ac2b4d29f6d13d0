#pragma once

// What one overlay picture is made of, copied out of the live session: the
// camera's latest picture, the map's values with their colouring and the
// map's transparency. The window composes its image from one and keeps it;
// the headless tool composes its snapshots and video pictures the same way.
// Copying first keeps the map's lock short: the engine thread is never held
// up by the stretch. The map is laid over the picture in one pass (colour
// looked up per output pixel, stretch and blend together), with tables kept
// between pictures of one size. Owner thread only; the buffers are reused and
// grow with the picture size.

#include "engine/render/overlay_composer.h"
#include "engine/render/published_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::engine {
struct RenderState;
} // namespace sonavirex::engine

namespace sonavirex::app {

class LiveCamera;

class OverlayFrame {
public:
    // Copies the camera's latest picture (when one arrived) and the last
    // published map. False when there is neither: nothing to show.
    bool capture(const LiveCamera& camera, const engine::PublishedMap& map,
                 const engine::RenderState& render);

    // The same from pictures in hand (bgr: packed B, G, R rows; may be null;
    // map: not shown for none).
    bool assign(const uint8_t* bgr, int width, int height, const engine::MapValues& map, int alpha);

    void setCalibration(const engine::OverlayCalibration& calibration) {
        calibration_ = calibration;
    }
    // The array's sound level ("72.3dB(A)[F]"; "" for none), drawn
    // right-aligned in the top right corner, white over a black shadow.
    void setLevelText(std::string text) { level_text_ = std::move(text); }
    const std::string& levelText() const { return level_text_; }

    // The composed size: the camera picture's, else the map bitmap's.
    engine::OverlaySize size() const { return engine::overlaySize(picture(), map()); }
    bool hasPicture() const { return picture().shown(); }
    int alpha() const { return alpha_; }

    // Composes into target (size() large).
    void composeInto(const engine::PixelSurface& target) const;

    engine::CameraPicture picture() const;
    engine::MapValues map() const { return map_.values(); }

private:
    // The pass's tables belong to the pictures one frame composes: a copy of
    // the frame starts with its own.
    struct KeptPass {
        KeptPass() = default;
        KeptPass(const KeptPass&) {}
        KeptPass& operator=(const KeptPass&) { return *this; }
        engine::MapOverlayPass pass;
    };

    std::vector<uint8_t> bgr_;
    int width_ = 0;
    int height_ = 0;
    engine::MapValuesCopy map_;
    int alpha_ = 255;
    engine::OverlayCalibration calibration_;
    std::string level_text_;
    mutable KeptPass pass_;
};

} // namespace sonavirex::app
