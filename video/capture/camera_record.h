#pragma once

#include "video/common/settings_access.h"

#include <cstdint>
#include <string_view>

namespace sonavirex::video {

// One camera mode and its calibration (184 bytes, the layout the project file
// and the array's configuration carry).
struct CameraRecord {
    char identity[128] = {}; // found in the camera's device path, e.g. "VID_05A3&PID_8530"
    uint8_t valid = 0;       // the table ends at the first record with 0
    uint8_t mirror = 0;
    int32_t aspect_class = 0; // 0 = 4:3 or other, 1 = 16:9, 2 = 5:4
    int32_t width = 0;
    int32_t height = 0;
    int32_t frame_rate = 0;
    int32_t max_width = 0; // above 640: wider sizes are not tried
    float aspect_ratio = 0.0f;
    float fbs = 0.0f;
    float vgsx = 0.0f;
    float vgsy = 0.0f;
    float vzcx = 0.0f;
    float vzcy = 0.0f;
    float vox = 0.0f;
    float voy = 0.0f;

    std::string_view identityText() const;
    // Copies at most 127 characters and terminates.
    void setIdentity(std::string_view text);
};
static_assert(sizeof(CameraRecord) == 184, "the stored camera record is 184 bytes");

// The settings section and keys of the current camera record.
inline constexpr const char* kVideoSection = "VIDEO";
inline constexpr const char* kKeyIdentity = "CAMVIDPID";
inline constexpr const char* kKeyValid = "Vld";
inline constexpr const char* kKeyValidOld = "Vd"; // read before "Vld", which decides
inline constexpr const char* kKeyMirror = "VMRR";
inline constexpr const char* kKeyAspectClass = "VRM";
inline constexpr const char* kKeyWidth = "SizeX";
inline constexpr const char* kKeyHeight = "SizeY";
inline constexpr const char* kKeyFrameRate = "FrameRate";
inline constexpr const char* kKeyAspectRatio = "VR";
inline constexpr const char* kKeyFbs = "FBS";
inline constexpr const char* kKeyVgsx = "VGSX";
inline constexpr const char* kKeyVgsy = "VGSY";
inline constexpr const char* kKeyVzcx = "VZCX";
inline constexpr const char* kKeyVzcy = "VZCY";
inline constexpr const char* kKeyVox = "VOX";
inline constexpr const char* kKeyVoy = "VOY";
inline constexpr const char* kKeyVideoQuality = "VideoQuality";

// The configured size before anything is read: 1920 x 1080 at 30 fps.
inline constexpr int kDefaultCaptureWidth = 1920;
inline constexpr int kDefaultCaptureHeight = 1080;
inline constexpr int kDefaultCaptureFrameRate = 30;

// Reads the record from section "VIDEO"; what is missing keeps the value the
// record had.
void loadCameraRecord(SettingsAccess& settings, CameraRecord& record);
void storeCameraRecord(SettingsAccess& settings, const CameraRecord& record);

} // namespace sonavirex::video
