/*
 * Moves camera control settings between the settings store, a VideoControlSettings and the camera.
 * load and store use the keys "<name>.Value", "<name>.Auto" and "<name>.Valid" in section
 * CameraControl for the first kStoredCameraControls ids. read fills the entries from the camera.
 * apply sends the valid entries through setCameraControl, which replaces out-of-range values with
 * the automatic default. setCameraControlDefaults covers all kAllCameraControls ids. Each set is
 * followed by a log of the resulting state.
 */
#include "video/capture/video_control_settings.h"

#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <string>

namespace sonavirex::video {
namespace {

// Indexed by the numeric CameraControlId, so the order must match the enum.
constexpr const char* kNames[kAllCameraControls] = {
    "Exposure",  "Brightness",   "Gamma",         "Contrast", "Gain", "Hue",  "Saturation",
    "Sharpness", "WhiteBalance", "BackLightComp", "Pan",      "Tilt", "Zoom", "Focus",
};

// Joins a control's name and a field with a dot; for the id named "Gain" and field "Auto" the key
// is "Gain.Auto".
std::string key(CameraControlId id, const char* field) {
    return std::string(cameraControlName(id)) + "." + field;
}

// Logs the control's range and its current value and flags. FAIL1 means the range could not be
// read, FAIL2 the value. auto is 1 when the flags carry kCameraControlAuto.
void logState(CameraControlAccess& camera, CameraControlId id) {
    const int type = static_cast<int>(id);
    CameraControlRange range;
    if (!camera.getRange(id, range)) {
        log("interface_type: %i, FAIL1\n", type);
        return;
    }
    int value = 0;
    int flags = 0;
    if (!camera.get(id, value, flags)) {
        log("interface_type: %i, FAIL2\n", type);
        return;
    }
    log("interface_type: %i, min:%i, max:%i, step:%i, def:%i, value:%i flags:%X, auto:%i\n", type,
        range.min, range.max, range.step, range.default_value, value, static_cast<unsigned>(flags),
        (flags & kCameraControlAuto) != 0 ? 1 : 0);
}

} // namespace

bool VideoControlSettings::valid() const {
    for (const Entry& entry : entries) {
        if (entry.valid != 0) {
            return true;
        }
    }
    return false;
}

// An id outside the table gives "" rather than reading past kNames.
const char* cameraControlName(CameraControlId id) {
    const int i = static_cast<int>(id);
    return i >= 0 && i < kAllCameraControls ? kNames[i] : "";
}

void loadVideoControlSettings(SettingsAccess& settings, VideoControlSettings& controls) {
    for (int i = 0; i < kStoredCameraControls; ++i) {
        const auto id = static_cast<CameraControlId>(i);
        auto& entry = controls.entries[i];
        entry.value = settings.getInt(kCameraControlSection, key(id, "Value"), 0);
        // A missing Auto reads as 1 (automatic), a missing Value as 0 and a missing Valid as 0, so
        // controls that were never stored are not applied. Any nonzero Auto or Valid is normalised
        // to 1.
        entry.automatic = settings.getInt(kCameraControlSection, key(id, "Auto"), 1) != 0 ? 1 : 0;
        entry.valid = settings.getInt(kCameraControlSection, key(id, "Valid"), 0) != 0 ? 1 : 0;
    }
}

void storeVideoControlSettings(SettingsAccess& settings, const VideoControlSettings& controls) {
    for (int i = 0; i < kStoredCameraControls; ++i) {
        const auto id = static_cast<CameraControlId>(i);
        const auto& entry = controls.entries[i];
        settings.setInt(kCameraControlSection, key(id, "Value"), entry.value);
        settings.setInt(kCameraControlSection, key(id, "Auto"), entry.automatic);
        settings.setInt(kCameraControlSection, key(id, "Valid"), entry.valid);
    }
}

// Without a readable range, the entry's value and auto flag are sent unchanged.
bool setCameraControl(CameraControlAccess& camera, CameraControlId id,
                      const VideoControlSettings::Entry& entry) {
    CameraControlRange range;
    const bool have_range = camera.getRange(id, range);
    bool automatic = entry.automatic != 0;
    int value = entry.value;
    if (have_range) {
        // With the range 0..255 and default 128, an automatic entry sends 128 with auto. A manual
        // 300 is out of range, so it also becomes 128 with auto. A manual 200 is sent as 200,
        // manual.
        if (automatic) {
            value = range.default_value;
        } else if (value < range.min || value > range.max) {
            value = range.default_value;
            automatic = true;
        }
    }
    log("SetValueCameraParameter#%i bAuto = %i (Value=%i)\n", static_cast<int>(id),
        automatic ? 1 : 0, value);
    const bool ok = camera.set(id, value, automatic);
    // The state is logged whether or not the camera took the setting.
    logState(camera, id);
    return ok;
}

void setCameraControlDefaults(CameraControlAccess& camera) {
    for (int i = 0; i < kAllCameraControls; ++i) {
        const auto id = static_cast<CameraControlId>(i);
        CameraControlRange range;
        // A control whose range cannot be read is left as it is.
        if (!camera.getRange(id, range)) {
            log("ERROR GET DEFAULT1 %i %i hr=%X\n", i, 0, static_cast<unsigned>(errno));
            continue;
        }
        if (camera.set(id, range.default_value, true)) {
            continue;
        }
        log("ERROR SET DEFAULT2 %i %i hr=%X\n", i, range.default_value,
            static_cast<unsigned>(errno));
        // When the camera refuses the default as automatic, it is tried once more as manual.
        if (!camera.set(id, range.default_value, false)) {
            log("ERROR SET DEFAULT3 %i %i hr=%X\n", i, range.default_value,
                static_cast<unsigned>(errno));
        }
    }
}

int readVideoControlSettings(CameraControlAccess& camera, VideoControlSettings& controls) {
    int read = 0;
    for (int i = 0; i < kStoredCameraControls; ++i) {
        auto& entry = controls.entries[i];
        int value = 0;
        int flags = 0;
        // A control that cannot be read is marked invalid, so apply skips it; its stored value and
        // auto flag are kept.
        if (camera.get(static_cast<CameraControlId>(i), value, flags)) {
            entry.valid = 1;
            entry.value = value;
            entry.automatic = (flags & kCameraControlAuto) != 0 ? 1 : 0;
            ++read;
        } else {
            entry.valid = 0;
        }
    }
    log("GetVideoControlSettings_Ex %i\n", read);
    return read;
}

int applyVideoControlSettings(CameraControlAccess& camera, const VideoControlSettings& controls) {
    int applied = 0;
    for (int i = 0; i < kStoredCameraControls; ++i) {
        const auto& entry = controls.entries[i];
        // Invalid entries are never sent, because of the short-circuit.
        if (entry.valid != 0 && setCameraControl(camera, static_cast<CameraControlId>(i), entry)) {
            ++applied;
        }
    }
    log("SetVideoControlSettings_Ex %i\n", applied);
    return applied;
}

} // namespace sonavirex::video
