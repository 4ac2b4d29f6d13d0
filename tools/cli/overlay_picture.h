#pragma once

// The map over the latest camera picture, as the window shows it: 32-bit
// 0xFFRRGGBB pixels (packed B, G, R, A bytes in memory).

#include "app/live/live_camera.h"
#include "app/live/live_engine_host.h"

#include <cstdint>
#include <vector>

namespace sonavirex::cli {

class OverlayPicture {
public:
    // False while the camera has no picture yet; the previous composition
    // stays. Buffers grow to the camera's size once and are reused.
    bool compose(const app::LiveCamera& camera, const app::LiveEngineHost& host);

    const uint32_t* pixels() const { return pixels_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }

private:
    std::vector<uint8_t> bgr_;
    std::vector<uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace sonavirex::cli
