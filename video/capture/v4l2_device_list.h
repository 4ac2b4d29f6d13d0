#pragma once

#include "video/capture/camera_matching.h"

#include <string>
#include <vector>

namespace sonavirex::video {

// The system's video capture devices, from sysfs: one entry for every
// <sys_root>/class/video4linux/videoN whose "index" is 0 (the picture node of
// a camera, not its metadata node), with the path <dev_root>/videoN and the
// display name "<name> (VID_xxxx&PID_yyyy) <dev_root>/videoN", where the
// USB ids come from the nearest USB device above the node (upper-case hex).
// A device without USB ids gets no identity part. Sorted by node number.
// Logs "EnumVideoDevices = %i ms".
std::vector<VideoDeviceInfo> enumerateVideoDevices(const std::string& sys_root = "/sys",
                                                   const std::string& dev_root = "/dev");

} // namespace sonavirex::video
