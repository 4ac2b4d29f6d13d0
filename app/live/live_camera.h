#pragma once

// The camera port over the video capture: the chosen V4L2 camera, a video
// file, or the synthetic (pattern) camera standing in.

#include "app/live/device_choice.h"
#include "app/session/session_ports.h"
#include "video/capture/video_capture.h"

#include <cstdint>
#include <vector>

namespace sonavirex::app {

class LiveCamera final : public CameraPort, private video::VideoCaptureEvents {
public:
    LiveCamera(int width, int height, int frame_rate, const CameraChoice& choice = {});
    ~LiveCamera() override;

    bool start() override;
    void stop() override;
    bool running() const override { return capture_.running(); }
    bool hasFrame() const override { return capture_.ring().frameCount() > 0; }
    int width() const override { return capture_.format().width; }
    int height() const override { return capture_.format().height; }
    double frameRate() const override { return capture_.measuredFrameRate(); }
    // The rate the camera was opened with (the measured one needs a while).
    int nominalFrameRate() const { return capture_.format().frame_rate; }

    const CameraChoice& choice() const { return choice_; }

    // The captured pictures (the recording encoder reads the latest).
    const video::VideoFrameRing& frames() const { return capture_.ring(); }

    // Copies the latest picture (packed BGR) out; 0 when none arrived yet.
    uint64_t copyLatest(std::vector<uint8_t>& bgr, int& width, int& height) const;

private:
    CameraChoice choice_;
    video::VideoCapture capture_;
};

} // namespace sonavirex::app
