#pragma once

#include "video/capture/camera_source.h"
#include "video/capture/v4l2_camera_controls.h"

#include <atomic>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace sonavirex::video {

// A camera read through libavformat/libavdevice and decoded and converted to
// packed BGR on the capture thread:
//  - V4L2: a camera device ("/dev/video0"); the format is chosen from the
//    formats the device lists, and the image controls are its V4L2 controls;
//  - lavfi: one of FFmpeg's test sources ("testsrc", "smptebars", ...) at the
//    requested size and rate;
//  - file: a video file played as a camera, paced by its time stamps and
//    started again at its end.
class LavfCameraSource final : public CameraSource {
public:
    enum class Kind { V4l2, Lavfi, File };

    // location: the device path, the lavfi source name (options allowed,
    // "testsrc2" or "mandelbrot"), or the file path.
    LavfCameraSource(Kind kind, std::string location);
    ~LavfCameraSource() override;

    std::string description() const override;
    bool open(const CaptureRequest& request, CaptureFormat& format,
              CameraOpenError& error) override;
    FrameRead readFrame(uint8_t* bgr, size_t bytes) override;
    void close() override;
    CameraControlAccess* controls() override;

private:
    bool openInput(const std::string& url, const char* input_format, const CaptureFormat& wanted,
                   const char* pixel_format, CameraOpenError& error);
    FrameRead receiveFrame(uint8_t* bgr, size_t bytes);
    FrameRead convert(uint8_t* bgr);
    bool restartFile();
    void pace(int64_t pts);

    const Kind kind_;
    const std::string location_;
    CaptureFormat format_{};
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_index_ = -1;
    // Pacing of non-live sources: wall time of the first frame and its stamp.
    int64_t pace_origin_ticks_ = -1;
    int64_t pace_origin_pts_ = 0;
    int64_t pace_offset_ticks_ = 0; // grows by the file's length at each restart
    int64_t last_picture_ticks_ = 0;
    bool draining_ = false;
    std::unique_ptr<V4l2CameraControls> v4l2_controls_;
};

} // namespace sonavirex::video
