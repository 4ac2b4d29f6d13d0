#pragma once

#include "video/capture/capture_format_choice.h"

#include <vector>

namespace sonavirex::video {

// Every (pixel format, frame size, frame interval) an open V4L2 capture device
// offers, through VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES and
// VIDIOC_ENUM_FRAMEINTERVALS. Stepwise and continuous ranges contribute their
// end points. Empty when the device answers none.
std::vector<CameraCapability> listV4l2Capabilities(int fd);

// FFmpeg's name for a V4L2 pixel format ("mjpeg", "yuyv422", ...), or null.
const char* ffmpegInputFormatName(uint32_t fourcc);

} // namespace sonavirex::video
