#pragma once

#include "video/capture/camera_mode_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::video {

// A video input device of the system: the path to open and the name that
// camera matching searches (it carries the "VID_xxxx&PID_yyyy" identity).
struct VideoDeviceInfo {
    std::string path;
    std::string display_name;
};

struct CameraMatch {
    int device_index = -1;
    int record_index = -1; // the camera-mode table slot whose identity matched
};

// Finds the array's camera: a device matches a valid record when the record's
// identity occurs, case-insensitively, anywhere in the device's display name.
// With a chosen device path the first pass accepts only that device; when it
// finds nothing a second pass accepts any device. Records with an empty
// identity match nothing (an empty text would match every device).
std::optional<CameraMatch> matchCamera(const std::vector<VideoDeviceInfo>& devices,
                                       const CameraModeTable& table, std::string_view chosen_path);

} // namespace sonavirex::video
