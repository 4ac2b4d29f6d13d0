#pragma once

// The camera modes the map calibration is kept for: per camera (its USB
// identity), picture size and frame rate, the values that tie the map to
// the picture. The built-in table holds 26 modes; the values are the 32-bit
// floats stored for them.

#include "app/mapview/map_calibration.h"

#include <span>
#include <string>
#include <vector>

namespace sonavirex::app {

struct CameraMode {
    std::string identity; // "VID_xxxx&PID_xxxx"
    int width = 0;
    int height = 0;
    int fps = 0;
    int aspectClass = 0; // VRM: 0 = 4:3 or other, 1 = 16:9, 2 = 5:4
    float fbs = 1.0f;
    float halfFieldX = 0.0f; // VGSX
    float halfFieldY = 0.0f; // VGSY
    float scaleX = 1.0f;     // VZCX
    float scaleY = 1.0f;     // VZCY
    float offsetX = 0.0f;    // VOX
    float offsetY = 0.0f;    // VOY

    MapCalibration calibration() const {
        return {fbs, halfFieldX, halfFieldY, scaleX, scaleY, offsetX, offsetY};
    }
};

inline constexpr int kCameraModeSlots = 32;

// The 26 built-in modes in their table order.
const std::vector<CameraMode>& builtInCameraModes();

// VR = width / height when the height is positive and the ratio is above
// 1, else 4/3; the aspect class of that ratio (16:9, 4:3, 5:4 within 0.01).
float aspectRatio(int width, int height);
int aspectClass(float ratio);

// The mode for a camera and picture size: the first with the same identity
// and size, else the first with the same size, else -1. At most the first
// kCameraModeSlots modes are looked at.
int findCameraMode(std::span<const CameraMode> modes, const std::string& identity, int width,
                   int height);

// Selecting the calibration for a camera and size: on a match only the
// calibration fields are copied into current. Returns "changed": true when
// no mode matched or when a calibration value differs from current's.
bool selectCalibration(std::span<const CameraMode> modes, const std::string& identity, int width,
                       int height, MapCalibration& current);

} // namespace sonavirex::app
