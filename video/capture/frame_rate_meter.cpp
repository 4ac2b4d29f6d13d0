/*
 * Counts frames in one-second windows and turns each closed window into a rate. E.g. 30 frames
 * counted with 10,200,000 ticks elapsed gives about 29.4.
 */
#include "video/capture/frame_rate_meter.h"

#include "platform/tick_clock.h"

namespace sonavirex::video {

void FrameRateMeter::reset(int64_t now_ticks) {
    window_start_ = now_ticks;
    frames_in_window_ = 0;
    rate_ = 0.0;
}

void FrameRateMeter::frame(int64_t now_ticks) {
    const int64_t elapsed = now_ticks - window_start_;
    if (elapsed >= platform::kTicksPerSecond) {
        rate_ = static_cast<double>(frames_in_window_) * platform::kTicksPerSecond / elapsed;
        window_start_ = now_ticks;
        // The closing frame becomes the first frame of the new window.
        frames_in_window_ = 1;
        return;
    }
    ++frames_in_window_;
}

} // namespace sonavirex::video
