#include "app/live/live_camera.h"

#include "video/capture/camera_selection.h"

namespace sonavirex::app {

LiveCamera::LiveCamera(int width, int height, int frame_rate) : capture_(*this) {
    video::CaptureRequest request;
    request.width = width;
    request.height = height;
    request.frame_rate = frame_rate;
    capture_.configure([] { return video::makeSyntheticCamera(video::SyntheticCamera{}); },
                       request);
}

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
    if (bytes == 0) {
        return 0;
    }
    bgr.resize(bytes);
    return capture_.ring().copyLatest(bgr.data(), bgr.size(), width, height);
}

} // namespace sonavirex::app
