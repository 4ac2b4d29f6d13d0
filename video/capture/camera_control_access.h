#pragma once

namespace sonavirex::video {

// The camera's image controls: the ten the program keeps in its settings, in
// their stored order, and the four that are only reset to their defaults.
enum class CameraControlId : int {
    Exposure = 0,
    Brightness,
    Gamma,
    Contrast,
    Gain,
    Hue,
    Saturation,
    Sharpness,
    WhiteBalance,
    BackLightComp,
    Pan,
    Tilt,
    Zoom,
    Focus,
};
inline constexpr int kStoredCameraControls = 10;
inline constexpr int kAllCameraControls = 14;

// Capability and state flags of a control.
inline constexpr int kCameraControlAuto = 1;
inline constexpr int kCameraControlManual = 2;

struct CameraControlRange {
    int min = 0;
    int max = 0;
    int step = 0;
    int default_value = 0;
    int flags = 0; // kCameraControlAuto and/or kCameraControlManual
};

// Reading and setting controls of an open camera. A control the camera lacks
// answers false.
class CameraControlAccess {
public:
    virtual ~CameraControlAccess() = default;
    virtual bool getRange(CameraControlId id, CameraControlRange& range) = 0;
    // flags: kCameraControlAuto when the camera runs the control itself.
    virtual bool get(CameraControlId id, int& value, int& flags) = 0;
    virtual bool set(CameraControlId id, int value, bool automatic) = 0;
};

} // namespace sonavirex::video
