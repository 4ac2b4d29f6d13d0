#pragma once

#include <cstdint>

namespace sonavirex::video {

// The camera's frame rate, measured over windows of one second: the frame
// that arrives after a window's end closes it (rate = frames in the window x
// 10^7 / elapsed ticks) and opens the next one. Capture thread only; the
// rate is read through VideoCapture.
class FrameRateMeter {
public:
    void reset(int64_t now_ticks);
    void frame(int64_t now_ticks);
    // 0 until the first window has closed.
    double rate() const { return rate_; }

private:
    int64_t window_start_ = 0;
    int64_t frames_in_window_ = 0;
    double rate_ = 0.0;
};

} // namespace sonavirex::video
