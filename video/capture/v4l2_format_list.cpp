/*
 * Lists the capture modes of an open V4L2 device as CameraCapability entries by walking three
 * nested enumerations: pixel formats, then frame sizes for each format, then frame intervals for
 * each size. Formats without an FFmpeg input name are skipped. Each walk raises its index until
 * the ioctl fails, and ioctlRetry repeats a call that a signal interrupts. Stepwise and continuous
 * ranges contribute only their end points, and the walk that found them stops there.
 */
#include "video/capture/v4l2_format_list.h"

#include "platform/tick_clock.h"
#include "video/capture/v4l2_ioctl.h"

#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

namespace sonavirex::video {
namespace {

// Converts a frame interval, in seconds per frame, into ticks. The product is formed in 64 bits
// before the division, so 1/30 gives kTicksPerSecond / 30, rounded down. A zero denominator gives
// 0 instead of dividing by zero.
int64_t ticksOf(const v4l2_fract& interval) {
    if (interval.denominator == 0) {
        return 0;
    }
    return static_cast<int64_t>(interval.numerator) * platform::kTicksPerSecond /
           interval.denominator;
}

// Appends one capability for each frame interval the device gives for this format and size. rgb is
// true only for BGR24 and RGB24.
void addIntervals(int fd, uint32_t fourcc, uint32_t width, uint32_t height,
                  std::vector<CameraCapability>& out) {
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    const bool rgb = fourcc == V4L2_PIX_FMT_BGR24 || fourcc == V4L2_PIX_FMT_RGB24;
    for (interval.index = 0; ioctlRetry(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
         ++interval.index) {
        // The time per frame starts at 0 and is filled in below for each kind of interval.
        CameraCapability c{static_cast<int>(width), static_cast<int>(height), 0, rgb, fourcc};
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            c.time_per_frame_ticks = ticksOf(interval.discrete);
            out.push_back(c);
            continue;
        }
        // A stepwise or continuous entry gives a range rather than a list. Its minimum (the
        // highest rate) and then its maximum are added, and the loop stops after this entry.
        c.time_per_frame_ticks = ticksOf(interval.stepwise.min);
        out.push_back(c);
        c.time_per_frame_ticks = ticksOf(interval.stepwise.max);
        out.push_back(c);
        break;
    }
}

} // namespace

std::vector<CameraCapability> listV4l2Capabilities(int fd) {
    std::vector<CameraCapability> out;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (format.index = 0; ioctlRetry(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        // Formats that FFmpeg cannot take as input add no capabilities.
        if (ffmpegInputFormatName(format.pixelformat) == nullptr) {
            continue;
        }
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; ioctlRetry(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                addIntervals(fd, format.pixelformat, size.discrete.width, size.discrete.height,
                             out);
                continue;
            }
            // A stepwise or continuous size range adds the intervals of its smallest and its
            // largest size only, then ends the size walk for this format.
            addIntervals(fd, format.pixelformat, size.stepwise.min_width, size.stepwise.min_height,
                         out);
            addIntervals(fd, format.pixelformat, size.stepwise.max_width, size.stepwise.max_height,
                         out);
            break;
        }
    }
    return out;
}

// Both MJPEG and JPEG fourccs map to "mjpeg". Any format not listed gives null, which
// listV4l2Capabilities treats as unusable.
const char* ffmpegInputFormatName(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return "mjpeg";
    case V4L2_PIX_FMT_YUYV:
        return "yuyv422";
    case V4L2_PIX_FMT_UYVY:
        return "uyvy422";
    case V4L2_PIX_FMT_NV12:
        return "nv12";
    case V4L2_PIX_FMT_YUV420:
        return "yuv420p";
    case V4L2_PIX_FMT_RGB24:
        return "rgb24";
    case V4L2_PIX_FMT_BGR24:
        return "bgr24";
    case V4L2_PIX_FMT_H264:
        return "h264";
    default:
        return nullptr;
    }
}

} // namespace sonavirex::video
