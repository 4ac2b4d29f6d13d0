/*
 * Wraps a video capture as the session's camera port. The constructor hands the capture a factory
 * for the chosen source plus the requested size and rate. start and stop run the capture, and
 * copyLatest reads the newest picture from its frame ring.
 */
#include "app/live/live_camera.h"

#include "infra/log/diagnostic_log.h"
#include "video/capture/camera_selection.h"
#include "video/capture/lavf_camera_source.h"

namespace sonavirex::app {

LiveCamera::LiveCamera(int width, int height, int frame_rate, const CameraChoice& choice)
    : choice_(choice), capture_(*this) {
    video::CaptureRequest request;
    request.width = width;
    request.height = height;
    request.frame_rate = frame_rate;
    log("Camera: %s\n", choice_.label().c_str());
    // Each source gets a factory that the capture calls to open it, so nothing is opened until
    // start(). Synthetic leaves the switch and gets the pattern camera.
    switch (choice_.source) {
    case CameraChoice::Source::Device:
        capture_.configure(
            [path = choice_.path]() -> std::unique_ptr<video::CameraSource> {
                return std::make_unique<video::LavfCameraSource>(
                    video::LavfCameraSource::Kind::V4l2, path);
            },
            request);
        return;
    case CameraChoice::Source::File:
        capture_.configure(
            [path = choice_.path] {
                return video::makeSyntheticCamera(
                    video::SyntheticCamera{video::SyntheticCamera::Kind::File, path});
            },
            request);
        return;
    case CameraChoice::Source::Synthetic:
        break;
    }
    capture_.configure([] { return video::makeSyntheticCamera(video::SyntheticCamera{}); },
                       request);
}

// The capture is stopped before capture_ is destroyed, since it was built with this object as its
// event receiver.
LiveCamera::~LiveCamera() {
    capture_.stopVideo();
}

bool LiveCamera::start() {
    return capture_.startVideo();
}

void LiveCamera::stop() {
    capture_.stopVideo();
}

uint64_t LiveCamera::copyLatest(std::vector<uint8_t>& bgr, int& width, int& height) const {
    const size_t bytes = capture_.ring().frameBytes();
    // No frame size is known yet, so this returns 0 and leaves bgr untouched.
    if (bytes == 0) {
        return 0;
    }
    bgr.resize(bytes);
    return capture_.ring().copyLatest(bgr.data(), bgr.size(), width, height);
}

} // namespace sonavirex::app
