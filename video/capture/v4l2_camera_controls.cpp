/*
 * Reaches a camera's controls through V4L2 ioctls on a descriptor that the object opens and owns.
 * v4l2ControlPair maps each camera control to its V4L2 value id and automatic partner. getRange,
 * get and set go through the query, read and write helpers. autoOn, autoValue and manualValue
 * cover exposure's partner being a menu while the others are on/off. If the open fails, every
 * access returns false.
 */
#include "video/capture/v4l2_camera_controls.h"

#include "video/capture/v4l2_ioctl.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sonavirex::video {

V4l2ControlPair v4l2ControlPair(CameraControlId id) {
    switch (id) {
    case CameraControlId::Exposure:
        return {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO};
    case CameraControlId::Brightness:
        return {V4L2_CID_BRIGHTNESS, 0};
    case CameraControlId::Gamma:
        return {V4L2_CID_GAMMA, 0};
    case CameraControlId::Contrast:
        return {V4L2_CID_CONTRAST, 0};
    case CameraControlId::Gain:
        return {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN};
    case CameraControlId::Hue:
        return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO};
    case CameraControlId::Saturation:
        return {V4L2_CID_SATURATION, 0};
    case CameraControlId::Sharpness:
        return {V4L2_CID_SHARPNESS, 0};
    case CameraControlId::WhiteBalance:
        return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE};
    case CameraControlId::BackLightComp:
        return {V4L2_CID_BACKLIGHT_COMPENSATION, 0};
    case CameraControlId::Pan:
        return {V4L2_CID_PAN_ABSOLUTE, 0};
    case CameraControlId::Tilt:
        return {V4L2_CID_TILT_ABSOLUTE, 0};
    case CameraControlId::Zoom:
        return {V4L2_CID_ZOOM_ABSOLUTE, 0};
    case CameraControlId::Focus:
        return {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO};
    }
    // Ids outside the enum map to {0, 0}; query rejects id 0, so getRange reports them as absent.
    return {0, 0};
}

V4l2CameraControls::V4l2CameraControls(const std::string& device_path) {
    // A failed open leaves fd_ at -1, which each helper checks before any ioctl.
    fd_ = ::open(device_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

V4l2CameraControls::~V4l2CameraControls() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool V4l2CameraControls::query(uint32_t control, int& minimum, int& maximum, int& step,
                               int& default_value) {
    if (fd_ < 0 || control == 0) {
        return false;
    }
    v4l2_queryctrl query{};
    query.id = control;
    if (ioctlRetry(fd_, VIDIOC_QUERYCTRL, &query) != 0 ||
        (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        return false;
    }
    minimum = query.minimum;
    maximum = query.maximum;
    step = query.step;
    default_value = query.default_value;
    return true;
}

bool V4l2CameraControls::read(uint32_t control, int& value) {
    v4l2_control c{};
    c.id = control;
    if (fd_ < 0 || ioctlRetry(fd_, VIDIOC_G_CTRL, &c) != 0) {
        return false;
    }
    value = c.value;
    return true;
}

bool V4l2CameraControls::write(uint32_t control, int value) {
    v4l2_control c{};
    c.id = control;
    c.value = value;
    return fd_ >= 0 && ioctlRetry(fd_, VIDIOC_S_CTRL, &c) == 0;
}

// Exposure's partner is a menu (manual, aperture priority, ...); the others
// are booleans.
bool V4l2CameraControls::autoOn(uint32_t auto_id, int value) const {
    return auto_id == V4L2_CID_EXPOSURE_AUTO ? value != V4L2_EXPOSURE_MANUAL : value != 0;
}

int V4l2CameraControls::autoValue(uint32_t auto_id) const {
    return auto_id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_APERTURE_PRIORITY : 1;
}

int V4l2CameraControls::manualValue(uint32_t auto_id) const {
    return auto_id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
}

bool V4l2CameraControls::getRange(CameraControlId id, CameraControlRange& range) {
    const V4l2ControlPair pair = v4l2ControlPair(id);
    if (!query(pair.value_id, range.min, range.max, range.step, range.default_value)) {
        return false;
    }
    // Only whether the partner exists matters; its range goes into scratch variables.
    int a = 0, b = 0, c = 0, d = 0;
    range.flags = kCameraControlManual;
    if (pair.auto_id != 0 && query(pair.auto_id, a, b, c, d)) {
        range.flags |= kCameraControlAuto;
    }
    return true;
}

bool V4l2CameraControls::get(CameraControlId id, int& value, int& flags) {
    const V4l2ControlPair pair = v4l2ControlPair(id);
    if (!read(pair.value_id, value)) {
        return false;
    }
    int automatic = 0;
    // A partner that is absent or cannot be read makes the control report manual.
    flags = pair.auto_id != 0 && read(pair.auto_id, automatic) && autoOn(pair.auto_id, automatic)
                ? kCameraControlAuto
                : kCameraControlManual;
    return true;
}

bool V4l2CameraControls::set(CameraControlId id, int value, bool automatic) {
    const V4l2ControlPair pair = v4l2ControlPair(id);
    if (automatic) {
        if (pair.auto_id == 0) {
            return false;
        }
        // Cameras differ in which automatic exposure modes they offer.
        if (write(pair.auto_id, autoValue(pair.auto_id))) {
            return true;
        }
        return pair.auto_id == V4L2_CID_EXPOSURE_AUTO && write(pair.auto_id, V4L2_EXPOSURE_AUTO);
    }
    if (pair.auto_id != 0) {
        // A failure to switch the partner off is ignored; only the value write decides the result.
        write(pair.auto_id, manualValue(pair.auto_id));
    }
    return write(pair.value_id, value);
}

} // namespace sonavirex::video
