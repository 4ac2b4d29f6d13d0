#pragma once

#include "video/capture/camera_mode_table.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sonavirex::video {

// One frame format a camera offers (a V4L2 format, size and frame interval).
struct CameraCapability {
    int width = 0;
    int height = 0;
    int64_t time_per_frame_ticks = 0; // 100-ns units
    bool rgb24 = false;
    uint32_t fourcc = 0; // the compression code, first character in the low byte
};

struct ChosenCaptureFormat {
    int capability_index = -1;
    int width = 0;
    int height = 0;
    int frame_rate = 0; // 10^7 / time per frame, rounded; 1 when that time is not positive
};

// Picks the camera's format for the configured size: the first capture-size
// entry with that size, then the entries before it towards the start of the
// list (wider ones skipped when max_width is above 640); each size is tried
// at 25, then 15, then 2 fps, where trying n fps accepts the first capability
// of that size whose frame time is at most 10^7 / (n - 1). Lists every
// capability to the log. Nothing when the size is not in the list or no
// attempt succeeds.
std::optional<ChosenCaptureFormat>
chooseCaptureFormat(const std::vector<CameraCapability>& capabilities, const CaptureSizeList& sizes,
                    int configured_width, int configured_height, int max_width);

} // namespace sonavirex::video
