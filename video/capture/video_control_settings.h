#pragma once

#include "video/capture/camera_control_access.h"
#include "video/common/settings_access.h"

#include <array>
#include <cstdint>

namespace sonavirex::video {

// The ten stored camera controls (section "CameraControl", keys
// "<name>.Value", "<name>.Auto", "<name>.Valid").
struct VideoControlSettings {
    struct Entry {
        uint8_t valid = 0;
        int32_t value = 0;
        uint8_t automatic = 1;
    };
    std::array<Entry, kStoredCameraControls> entries{};

    // At least one entry is valid.
    bool valid() const;
};

inline constexpr const char* kCameraControlSection = "CameraControl";

// "Exposure", "Brightness", ... "BackLightComp" for the stored ten; "Pan",
// "Tilt", "Zoom", "Focus" for the others.
const char* cameraControlName(CameraControlId id);

void loadVideoControlSettings(SettingsAccess& settings, VideoControlSettings& controls);
void storeVideoControlSettings(SettingsAccess& settings, const VideoControlSettings& controls);

// Sets one control: the default when automatic was asked for (and the range
// could be read), else the stored value; a value outside the range becomes
// the default, automatic. Logs the request and the state afterwards. True
// when the camera took it.
bool setCameraControl(CameraControlAccess& camera, CameraControlId id,
                      const VideoControlSettings::Entry& entry);

// Every control (the ten and pan, tilt, zoom, focus) to its default as
// automatic, or as manual when the camera refuses automatic.
void setCameraControlDefaults(CameraControlAccess& camera);

// Reads the ten from the camera into controls; returns how many could be read.
int readVideoControlSettings(CameraControlAccess& camera, VideoControlSettings& controls);

// Applies the valid entries; returns how many the camera took.
int applyVideoControlSettings(CameraControlAccess& camera, const VideoControlSettings& controls);

} // namespace sonavirex::video
