#pragma once

#include "video/capture/camera_control_access.h"
#include "video/capture/camera_mode_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonavirex::video {

// What the program asks of a camera: the configured size and rate, and the
// capture-size list the format choice walks when the camera lacks that size.
struct CaptureRequest {
    int width = kDefaultCaptureWidth;
    int height = kDefaultCaptureHeight;
    int frame_rate = kDefaultCaptureFrameRate;
    int max_width = 0;
    CaptureSizeList sizes{};
};

// What the camera delivers.
struct CaptureFormat {
    int width = 0;
    int height = 0;
    int frame_rate = 0;
};

struct CameraOpenError {
    int index = 0;       // camera error index (camera_error_texts.h)
    std::string message; // the formatted text for the video error report
};

enum class FrameRead {
    Frame,  // a picture was written
    Again,  // nothing yet within the source's bounded wait; ask again
    Ended,  // the source has no more pictures
    Failed, // the source broke; the reason is logged
};

// A camera: a V4L2 device, or the synthetic camera (pattern, lavfi test
// source, a file played as a camera). Opened, read and closed on the capture
// thread; frames come out as packed BGR, 3 bytes a pixel.
class CameraSource {
public:
    virtual ~CameraSource() = default;

    // For the log: "v4l2 /dev/video0", "pattern", "lavfi testsrc ...".
    virtual std::string description() const = 0;

    // Starts delivering in the format chosen for the request. False with the
    // error filled in on failure.
    virtual bool open(const CaptureRequest& request, CaptureFormat& format,
                      CameraOpenError& error) = 0;

    // Waits at most about one frame time (and never beyond 100 ms) for the
    // next picture and writes it to bgr (bytes must be width x height x 3 of
    // the opened format).
    virtual FrameRead readFrame(uint8_t* bgr, size_t bytes) = 0;

    virtual void close() = 0;

    // The image controls, or null when the source has none.
    virtual CameraControlAccess* controls() { return nullptr; }
};

} // namespace sonavirex::video
