#pragma once

#include "video/capture/camera_matching.h"
#include "video/capture/camera_source.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::video {

// The synthetic camera that stands in when no camera is found.
struct SyntheticCamera {
    enum class Kind { Pattern, Lavfi, File };
    Kind kind = Kind::Pattern;
    std::string location; // lavfi source ("testsrc") or file path
};

// The source for the next capture start: the first device that matches the
// camera-mode table (the chosen device first, see matchCamera), whose record
// makes its mirror flag and identity current; else "Sonavirex Camera not
// connected" is logged and the synthetic camera is used.
std::unique_ptr<CameraSource> makeCameraSource(const std::vector<VideoDeviceInfo>& devices,
                                               const CameraModeTable& table,
                                               std::string_view chosen_path,
                                               const SyntheticCamera& synthetic,
                                               CameraRecord& current);

std::unique_ptr<CameraSource> makeSyntheticCamera(const SyntheticCamera& synthetic);

} // namespace sonavirex::video
