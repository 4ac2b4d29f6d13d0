/*
 * Synthesises a camera in memory. open takes its format either from the capability list, through
 * the same format choice as a real camera, or straight from the request, and then checks its
 * bounds. readFrame waits on the steady clock until frame n is due and draws n into the caller's
 * BGR buffer. The control methods use a fixed range table and an array of values, open or not.
 */
#include "video/capture/pattern_camera_source.h"

#include "platform/tick_clock.h"
#include "video/common/frame_index_pattern.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sonavirex::video {
namespace {

// A frame due later than this makes readFrame sleep one bounded slice and return Again instead of
// blocking until the frame is due.
constexpr int64_t kMaxWaitTicks = 100 * platform::kTicksPerMs;

// Ranges like a typical USB camera's, for the controls held in memory.
constexpr CameraControlRange kRanges[kAllCameraControls] = {
    {1, 5000, 1, 156, kCameraControlAuto | kCameraControlManual},     // Exposure
    {-64, 64, 1, 0, kCameraControlManual},                            // Brightness
    {72, 500, 1, 100, kCameraControlManual},                          // Gamma
    {0, 64, 1, 32, kCameraControlManual},                             // Contrast
    {0, 100, 1, 0, kCameraControlAuto | kCameraControlManual},        // Gain
    {-40, 40, 1, 0, kCameraControlAuto | kCameraControlManual},       // Hue
    {0, 128, 1, 64, kCameraControlManual},                            // Saturation
    {0, 6, 1, 3, kCameraControlManual},                               // Sharpness
    {2800, 6500, 1, 4600, kCameraControlAuto | kCameraControlManual}, // WhiteBalance
    {0, 2, 1, 1, kCameraControlManual},                               // BackLightComp
    {-36000, 36000, 3600, 0, kCameraControlManual},                   // Pan
    {-36000, 36000, 3600, 0, kCameraControlManual},                   // Tilt
    {100, 500, 1, 100, kCameraControlManual},                         // Zoom
    {0, 1023, 1, 0, kCameraControlAuto | kCameraControlManual},       // Focus
};

// Ids arrive as an enum that can hold any integer, so every index into kRanges or controls_ passes
// this check first.
bool validId(CameraControlId id) {
    const int i = static_cast<int>(id);
    return i >= 0 && i < kAllCameraControls;
}

} // namespace

bool PatternCameraSource::open(const CaptureRequest& request, CaptureFormat& format,
                               CameraOpenError& error) {
    CaptureFormat chosen{request.width, request.height, request.frame_rate};
    // An empty capability list means the request's own size and rate are taken unchanged.
    if (!capabilities_.empty()) {
        const auto choice = chooseCaptureFormat(capabilities_, request.sizes, request.width,
                                                request.height, request.max_width);
        if (!choice) {
            error.index = 8;
            error.message = "Video format error";
            return false;
        }
        chosen = {choice->width, choice->height, choice->frame_rate};
    }
    // Checked on both paths: too small, above 8192 on a side, or a rate of zero or less fails with
    // the same error as a failed choice.
    if (chosen.width < kPatternMinWidth || chosen.height < kPatternMinHeight ||
        chosen.frame_rate <= 0 || chosen.width > 8192 || chosen.height > 8192) {
        error.index = 8;
        error.message = "Video format error";
        return false;
    }
    format_ = chosen;
    format = chosen;
    // Each open resets every control value to its table default.
    for (int i = 0; i < kAllCameraControls; ++i) {
        controls_[i] = {kRanges[i].default_value, true};
    }
    start_ticks_ = platform::steadyTicks();
    next_index_ = 0;
    open_ = true;
    return true;
}

FrameRead PatternCameraSource::readFrame(uint8_t* bgr, size_t bytes) {
    if (!open_) {
        return FrameRead::Failed;
    }
    // The buffer must hold exactly one packed BGR picture; 640 x 480 needs 921600 bytes.
    if (bgr == nullptr || bytes != static_cast<size_t>(format_.width) * format_.height * 3) {
        return FrameRead::Failed;
    }
    // Multiplying before dividing keeps due times exact: at 30 frames a second, frame 3 is due
    // kTicksPerSecond / 10 after open. A late frame is drawn at once without shifting the
    // schedule, so frames come back to back until it catches up.
    const int64_t due = start_ticks_ + next_index_ * platform::kTicksPerSecond / format_.frame_rate;
    const int64_t wait = due - platform::steadyTicks();
    if (wait > kMaxWaitTicks) {
        std::this_thread::sleep_for(std::chrono::microseconds(kMaxWaitTicks / 10));
        return FrameRead::Again;
    }
    if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(wait / 10));
    }
    drawFrameIndexPattern(bgr, format_.width, format_.height, next_index_);
    ++next_index_;
    return FrameRead::Frame;
}

// Stops reads only; format and control values stay until the next open.
void PatternCameraSource::close() {
    open_ = false;
}

bool PatternCameraSource::getRange(CameraControlId id, CameraControlRange& range) {
    if (!validId(id)) {
        return false;
    }
    range = kRanges[static_cast<int>(id)];
    return true;
}

bool PatternCameraSource::get(CameraControlId id, int& value, int& flags) {
    if (!validId(id)) {
        return false;
    }
    const Control& control = controls_[static_cast<int>(id)];
    value = control.value;
    flags = control.automatic ? kCameraControlAuto : kCameraControlManual;
    return true;
}

bool PatternCameraSource::set(CameraControlId id, int value, bool automatic) {
    if (!validId(id)) {
        return false;
    }
    const CameraControlRange& range = kRanges[static_cast<int>(id)];
    if (automatic && (range.flags & kCameraControlAuto) == 0) {
        return false;
    }
    // Only min and max are checked, for automatic and manual requests alike.
    if (value < range.min || value > range.max) {
        return false;
    }
    controls_[static_cast<int>(id)] = {value, automatic};
    return true;
}

} // namespace sonavirex::video
