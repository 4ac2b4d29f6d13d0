#pragma once

// The desktop as a picture source: the X screen read through FFmpeg's
// x11grab device (display ":N.S", the rectangle's corner appended as
// "+x,y") on a thread of its own, each picture converted to 32-bit B G R A
// and handed on. The device paces itself at the asked rate. The device never
// draws the pointer: it is drawn here, with its shadow and the click
// indicator (PointerOverlay).

#include "platform/named_thread.h"
#include "video/capture/pointer_overlay.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct SwsContext;

namespace sonavirex::video {

class DesktopGrabber {
public:
    // pixels: width x height, rows stride_pixels apart.
    using Sink =
        std::function<void(const uint32_t* pixels, int width, int height, int stride_pixels)>;

    DesktopGrabber() = default;
    ~DesktopGrabber();
    DesktopGrabber(const DesktopGrabber&) = delete;
    DesktopGrabber& operator=(const DesktopGrabber&) = delete;

    // The display the program shows on ("" when there is no X display).
    static std::string currentDisplay();

    // Opens the device on display; width or height 0 takes the whole screen
    // from x, y. cursor: the pointer is drawn into the pictures (with the
    // look of setPointerLook()). False with the reason.
    bool open(const std::string& display, int x, int y, int width, int height, int frame_rate,
              bool cursor, std::string& error);
    // The size the device delivers (after open).
    int width() const { return width_; }
    int height() const { return height_; }

    // How the pointer is drawn; before start().
    void setPointerLook(const PointerLook& look) { overlay_.setLook(look); }

    // Starts handing pictures to sink; false when not open.
    bool start(Sink sink);
    // Ends the thread (bounded) and closes the device; idempotent.
    void stop();
    int64_t frames() const { return frames_.load(); }

private:
    void run();

    AVFormatContext* input_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int pixel_format_ = -1;
    int width_ = 0;
    int height_ = 0;
    int origin_x_ = 0; // the screen's point at the pictures' corner
    int origin_y_ = 0;
    bool draw_pointer_ = false;
    PointerOverlay overlay_; // grab thread
    std::vector<uint32_t> picture_;
    Sink sink_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> frames_{0};
    platform::NamedThread thread_;
};

} // namespace sonavirex::video
