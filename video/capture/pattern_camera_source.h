#pragma once

#include "video/capture/camera_source.h"
#include "video/capture/capture_format_choice.h"

#include <array>
#include <vector>

namespace sonavirex::video {

// The synthetic camera's own picture: frame n shows n as large blocks
// (frame_index_pattern.h), paced at the frame rate on the steady clock. With
// a list of capabilities it behaves like a camera that offers only those
// formats (the format choice runs as for a real one); without, it delivers
// the requested size and rate. It has image controls held in memory.
class PatternCameraSource final : public CameraSource, public CameraControlAccess {
public:
    PatternCameraSource() = default;
    explicit PatternCameraSource(std::vector<CameraCapability> capabilities)
        : capabilities_(std::move(capabilities)) {}

    std::string description() const override { return "pattern"; }
    bool open(const CaptureRequest& request, CaptureFormat& format,
              CameraOpenError& error) override;
    FrameRead readFrame(uint8_t* bgr, size_t bytes) override;
    void close() override;
    CameraControlAccess* controls() override { return this; }

    bool getRange(CameraControlId id, CameraControlRange& range) override;
    bool get(CameraControlId id, int& value, int& flags) override;
    bool set(CameraControlId id, int value, bool automatic) override;

private:
    struct Control {
        int value = 0;
        bool automatic = true;
    };

    std::vector<CameraCapability> capabilities_;
    CaptureFormat format_{};
    int64_t start_ticks_ = 0;
    int64_t next_index_ = 0;
    bool open_ = false;
    std::array<Control, kAllCameraControls> controls_{};
};

} // namespace sonavirex::video
