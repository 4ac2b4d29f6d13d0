#pragma once

#include "video/capture/camera_control_access.h"

#include <cstdint>
#include <string>

namespace sonavirex::video {

// The V4L2 control behind each camera control, and its automatic partner (0
// when there is none): setting a control as automatic hands it to its
// partner; setting it as manual switches the partner off first.
struct V4l2ControlPair {
    uint32_t value_id;
    uint32_t auto_id;
};
V4l2ControlPair v4l2ControlPair(CameraControlId id);

// Camera controls through V4L2 ioctls on a device node of its own, opened
// beside the capture stream (controls may be changed while streaming).
class V4l2CameraControls final : public CameraControlAccess {
public:
    explicit V4l2CameraControls(const std::string& device_path);
    ~V4l2CameraControls() override;
    V4l2CameraControls(const V4l2CameraControls&) = delete;
    V4l2CameraControls& operator=(const V4l2CameraControls&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool getRange(CameraControlId id, CameraControlRange& range) override;
    bool get(CameraControlId id, int& value, int& flags) override;
    bool set(CameraControlId id, int value, bool automatic) override;

private:
    bool query(uint32_t control, int& minimum, int& maximum, int& step, int& default_value);
    bool read(uint32_t control, int& value);
    bool write(uint32_t control, int value);
    bool autoOn(uint32_t auto_id, int value) const;
    int autoValue(uint32_t auto_id) const;
    int manualValue(uint32_t auto_id) const;

    int fd_ = -1;
};

} // namespace sonavirex::video
