/*
 * Holds the built-in camera-mode table and turns a camera identity and picture size into a map
 * calibration. builtInCameraModes builds the table once. findCameraMode searches it in two passes,
 * preferring an identity match. selectCalibration copies the matched mode's calibration into the
 * caller's value and reports a change. aspectRatio and aspectClass classify a size without using
 * the table.
 */
#include "app/mapview/camera_modes.h"

#include <cmath>

namespace sonavirex::app {
namespace {

constexpr const char* kCam1 = "VID_05A3&PID_8530";
constexpr const char* kCam2 = "VID_05A3&PID_9530";
constexpr const char* kCam3 = "VID_05A3&PID_0317";
constexpr float kTanX43 = 1.0528169f;
constexpr float kTanY43 = 0.78961265f;

// Every 4:3 mode gets aspect class 0, FBS and both scales of 1.15, and the same half-field
// tangents; only size, frame rate and offsets vary.
CameraMode mode43(const char* id, int w, int h, int fps, float ox, float oy) {
    return CameraMode{id, w, h, fps, 0, 1.15f, kTanX43, kTanY43, 1.15f, 1.15f, ox, oy};
}

// The zoom serves as FBS and as both scales. The frame rate is fixed at 30, and the X offset at
// 0.005.
CameraMode mode169(const char* id, int w, int h, float zoom, float oy) {
    return CameraMode{id, w, h, 30, 1, zoom, 0.8f, 0.45f, zoom, zoom, 0.005f, oy};
}

} // namespace

const std::vector<CameraMode>& builtInCameraModes() {
    // This function-local static is built on the first call and shared afterwards. Table order
    // matters, because lookups return the first match.
    static const std::vector<CameraMode> modes{
        mode43(kCam1, 640, 480, 30, 0.019f, -0.035f),
        mode43(kCam1, 800, 600, 30, 0.021f, -0.035f),
        mode43(kCam1, 1024, 768, 30, 0.019f, -0.035f),
        mode43(kCam1, 1600, 1200, 15, 0.013f, -0.02f),
        mode43(kCam1, 2048, 1536, 15, 0.013f, -0.02f),
        mode169(kCam1, 1280, 720, 1.18f, -0.055f),
        mode169(kCam1, 1920, 1080, 1.16f, -0.069f),
        CameraMode{kCam1, 1280, 1024, 15, 2, 1.15f, 1.0f, 0.8f, 1.15f, 1.15f, 0.01f, -0.02f},
        mode43(kCam2, 640, 480, 30, 0.019f, -0.035f),
        mode43(kCam2, 800, 600, 30, 0.021f, -0.035f),
        mode43(kCam2, 1024, 768, 30, 0.019f, -0.035f),
        mode43(kCam2, 1600, 1200, 15, 0.013f, -0.02f),
        mode43(kCam2, 2048, 1536, 15, 0.013f, -0.02f),
        mode169(kCam2, 1280, 720, 1.18f, -0.055f),
        mode169(kCam2, 1920, 1080, 1.18f, -0.055f),
        CameraMode{kCam2, 1280, 1024, 15, 2, 1.35f, 1.35f, 1.08f, 1.35f, 1.35f, 0.01f, -0.018f},
        mode43(kCam3, 640, 480, 30, 0.019f, -0.035f),
        mode43(kCam3, 800, 600, 30, 0.021f, -0.035f),
        mode43(kCam3, 1024, 768, 30, 0.019f, -0.035f),
        mode43(kCam3, 1280, 960, 30, 0.019f, -0.035f),
        mode43(kCam3, 1600, 1200, 15, 0.013f, -0.02f),
        mode43(kCam3, 2048, 1536, 15, 0.013f, -0.02f),
        mode43(kCam3, 2592, 1944, 15, 0.01f, -0.01f),
        mode169(kCam3, 1280, 720, 1.18f, -0.055f),
        mode169(kCam3, 1920, 1080, 1.16f, -0.069f),
        mode169(kCam3, 3840, 2160, 1.16f, -0.069f),
    };
    return modes;
}

float aspectRatio(int width, int height) {
    // For example, 1920x1080 gives 1.7778. A portrait or square size, or a height of 0, falls back
    // to 4/3.
    if (height > 0 && double(width) / height > 1.0) {
        return float(double(width) / height);
    }
    return 4.0f / 3.0f;
}

int aspectClass(float ratio) {
    // 1280x1024 gives 1.25, which is class 2. A ratio such as 1.6 matches none of the three and
    // lands in class 0.
    if (std::fabs(ratio - 16.0f / 9.0f) < 0.01f) {
        return 1;
    }
    if (std::fabs(ratio - 4.0f / 3.0f) < 0.01f) {
        return 0;
    }
    if (std::fabs(ratio - 5.0f / 4.0f) < 0.01f) {
        return 2;
    }
    return 0;
}

int findCameraMode(std::span<const CameraMode> modes, const std::string& identity, int width,
                   int height) {
    const size_t count = std::min(modes.size(), size_t(kCameraModeSlots));
    for (size_t i = 0; i < count; ++i) {
        const CameraMode& m = modes[i];
        if (!identity.empty() && m.identity == identity && m.width == width && m.height == height) {
            return int(i);
        }
    }
    // This pass ignores identity. An unknown camera at 1920x1080 gets index 6, the first camera's
    // entry, while kCam2 at that size already matched index 14 in the first pass.
    for (size_t i = 0; i < count; ++i) {
        if (modes[i].width == width && modes[i].height == height) {
            return int(i);
        }
    }
    return -1;
}

bool selectCalibration(std::span<const CameraMode> modes, const std::string& identity, int width,
                       int height, MapCalibration& current) {
    const int index = findCameraMode(modes, identity, width, height);
    // With no match, current is left untouched but the result is still true.
    if (index < 0) {
        return true;
    }
    const MapCalibration chosen = modes[size_t(index)].calibration();
    // The defaulted == compares the floats exactly.
    const bool changed = !(chosen == current);
    current = chosen;
    return changed;
}

} // namespace sonavirex::app
