#pragma once

#include "video/capture/camera_record.h"

#include <array>

namespace sonavirex::video {

// Every camera mode the program knows, with its calibration: the built-in
// list or the modes of the array's configuration. The list ends at the first
// slot whose valid byte is 0.
struct CameraModeTable {
    static constexpr int kSlots = 32;
    std::array<CameraRecord, kSlots> slots{};

    // Number of slots before the first invalid one.
    int count() const;
};

// Clears the table and copies the 26 built-in modes into slots 0 to 25.
// True when at least one record was copied.
bool loadBuiltInCameraModes(CameraModeTable& table);

// One entry of the capture-size list; an unused entry is all zero.
struct CaptureSize {
    int width = 0;
    int height = 0;
    float frame_rate = 0.0f;
};
using CaptureSizeList = std::array<CaptureSize, CameraModeTable::kSlots>;

// The sizes to try, in table order with repeats kept: every valid slot with a
// positive size and a non-zero frame rate.
CaptureSizeList buildCaptureSizeList(const CameraModeTable& table);

} // namespace sonavirex::video
