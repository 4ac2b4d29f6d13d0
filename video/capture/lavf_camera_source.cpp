/*
 * A CameraSource built on libavformat and libavcodec for a V4L2 device, a lavfi source, or a media
 * file played in a loop. open settles the format first. For V4L2 it lists the device's
 * capabilities and runs chooseCaptureFormat; for lavfi it appends size and rate to the source
 * name. openInput then opens the demuxer and decoder. readFrame feeds packets to the decoder,
 * paces non-device pictures by their timestamps against the steady clock, and converts each
 * picture to BGR24 at the opened size. close releases everything; open, its failure paths and the
 * destructor call it.
 */
#include "video/capture/lavf_camera_source.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"
#include "video/capture/camera_error_texts.h"
#include "video/capture/v4l2_format_list.h"
#include "video/common/ffmpeg_setup.h"
#include "video/common/ffmpeg_text.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace sonavirex::video {
namespace {

// The pause after a non-blocking device has no data, so the capture loop does not spin.
constexpr auto kAgainSleep = std::chrono::milliseconds(4);
// A picture due more than one second ahead is treated as a jump in the timestamps rather than
// slept for.
constexpr int64_t kMaxPaceWaitTicks = platform::kTicksPerSecond;
// Packets read per readFrame call before it gives the caller a turn.
constexpr int kMaxPacketsPerRead = 64;

// The code is printed as unsigned hex, so a negative code such as -16 appears as 0xFFFFFFF0.
std::string inUseText(int code) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s in use by another application!\n(Video error code:0x%X)",
                  kCameraName, static_cast<unsigned>(code));
    return text;
}

std::string notConnectedText(int code) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s not connected!\n(Video error code:0x%X)", kCameraName,
                  static_cast<unsigned>(code));
    return text;
}

// Takes errno-style codes of either sign. Busy maps to in use, and access or permission errors map
// to no rights. Everything else, including out-of-memory and FFmpeg's own error codes, counts as
// not connected.
void openError(CameraOpenError& error, int code) {
    const int e = code < 0 ? -code : code;
    if (e == EBUSY) {
        error.index = kCameraErrorInUse;
        error.message = inUseText(code);
    } else if (e == EACCES || e == EPERM) {
        error.index = kCameraErrorNoRights;
        error.message = cameraErrorText(kCameraErrorNoRights);
    } else {
        error.index = kCameraErrorNotConnected;
        error.message = notConnectedText(code);
    }
}

} // namespace

// Nothing is opened until open.
LavfCameraSource::LavfCameraSource(Kind kind, std::string location)
    : kind_(kind), location_(std::move(location)) {}

LavfCameraSource::~LavfCameraSource() {
    close();
}

std::string LavfCameraSource::description() const {
    switch (kind_) {
    case Kind::V4l2:
        return "v4l2 " + location_;
    case Kind::Lavfi:
        return "lavfi " + location_;
    case Kind::File:
        return "file " + location_;
    }
    return location_;
}

CameraControlAccess* LavfCameraSource::controls() {
    // Controls exist only after a successful V4L2 open and only while they report open; lavfi and
    // file sources return null.
    return v4l2_controls_ && v4l2_controls_->isOpen() ? v4l2_controls_.get() : nullptr;
}

bool LavfCameraSource::open(const CaptureRequest& request, CaptureFormat& format,
                            CameraOpenError& error) {
    // Releasing any previous input first lets open be called again on the same object.
    close();
    initialiseFfmpeg();
    // The request is the target unless the V4L2 branch replaces it with the chosen capability.
    CaptureFormat wanted{request.width, request.height, request.frame_rate};
    const char* pixel_format = nullptr;
    std::string url = location_;
    const char* input_format = nullptr;

    if (kind_ == Kind::V4l2) {
        // The device is opened only to list its formats, non-blocking so the call does not wait.
        // errno is negated to match the sign of the FFmpeg codes openError also receives. The
        // descriptor is closed before FFmpeg opens the device itself.
        const int fd = ::open(location_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            openError(error, -errno);
            return false;
        }
        const std::vector<CameraCapability> capabilities = listV4l2Capabilities(fd);
        ::close(fd);
        const auto choice = chooseCaptureFormat(capabilities, request.sizes, request.width,
                                                request.height, request.max_width);
        if (!choice) {
            error.index = kCameraErrorVideoFormat;
            error.message = cameraErrorText(kCameraErrorVideoFormat);
            return false;
        }
        wanted = {choice->width, choice->height, choice->frame_rate};
        // The chosen capability's compression code is turned into FFmpeg's input format name;
        // openInput passes it only when it is not null.
        pixel_format = ffmpegInputFormatName(capabilities[choice->capability_index].fourcc);
        input_format = "v4l2";
    } else if (kind_ == Kind::Lavfi) {
        // Size and rate become filter options here, so they must be positive.
        if (wanted.width <= 0 || wanted.height <= 0 || wanted.frame_rate <= 0) {
            error.index = kCameraErrorVideoFormat;
            error.message = cameraErrorText(kCameraErrorVideoFormat);
            return false;
        }
        // A bare source name gets the requested size and rate; a full
        // description is taken as it is.
        if (url.find('=') == std::string::npos) {
            // E.g. "testsrc" at 1280 x 720 and 30 fps becomes "testsrc=size=1280x720:rate=30".
            // Text that already has '=' is kept as it is.
            char options[64];
            std::snprintf(options, sizeof options, "=size=%dx%d:rate=%d", wanted.width,
                          wanted.height, wanted.frame_rate);
            url += options;
        }
        input_format = "lavfi";
    }
    // A file leaves input_format null, so FFmpeg probes the container. Any failure closes whatever
    // openInput allocated.
    if (!openInput(url, input_format, wanted, pixel_format, error)) {
        close();
        return false;
    }
    if (kind_ == Kind::V4l2) {
        // The controls open the same device path, after capture is running.
        v4l2_controls_ = std::make_unique<V4l2CameraControls>(location_);
    }
    // Reports what the decoder delivers, which may differ from what was wanted.
    format = format_;
    return true;
}

bool LavfCameraSource::openInput(const std::string& url, const char* input_format,
                                 const CaptureFormat& wanted, const char* pixel_format,
                                 CameraOpenError& error) {
    const AVInputFormat* input = nullptr;
    if (input_format != nullptr) {
        input = av_find_input_format(input_format);
        if (input == nullptr) {
            error.index = kCameraErrorNoVideoInput;
            error.message = cameraErrorText(kCameraErrorNoVideoInput);
            return false;
        }
    }
    AVDictionary* options = nullptr;
    // Only V4L2 gets size, rate and pixel format as options; lavfi carries them in its URL.
    if (kind_ == Kind::V4l2) {
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", wanted.width, wanted.height);
        av_dict_set(&options, "video_size", text, 0);
        av_dict_set_int(&options, "framerate", wanted.frame_rate, 0);
        if (pixel_format != nullptr) {
            av_dict_set(&options, "input_format", pixel_format, 0);
        }
    }
    // The context is allocated here so the non-blocking flag can be set before opening.
    input_ = avformat_alloc_context();
    if (input_ == nullptr) {
        av_dict_free(&options);
        openError(error, AVERROR(ENOMEM));
        return false;
    }
    if (kind_ == Kind::V4l2) {
        // A camera that stops delivering must not block the capture thread.
        input_->flags |= AVFMT_FLAG_NONBLOCK;
    }
    int result = avformat_open_input(&input_, url.c_str(), input, &options);
    av_dict_free(&options);
    if (result < 0) {
        log("Camera '%s' could not be opened: %s\n", url.c_str(), ffmpegErrorText(result).c_str());
        openError(error, result);
        return false;
    }
    // From here on, failures leave input_ allocated; the caller's close frees it.
    result = avformat_find_stream_info(input_, nullptr);
    if (result < 0) {
        openError(error, result);
        return false;
    }
    const AVCodec* codec = nullptr;
    // Picks the best video stream and the decoder for it.
    stream_index_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || codec == nullptr) {
        error.index = kCameraErrorVideoFormat;
        error.message = cameraErrorText(kCameraErrorVideoFormat);
        return false;
    }
    const AVStream* stream = input_->streams[stream_index_];
    decoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (decoder_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
        avcodec_parameters_to_context(decoder_, stream->codecpar) < 0 ||
        avcodec_open2(decoder_, codec, nullptr) < 0) {
        error.index = kCameraErrorVideoFormat;
        error.message = cameraErrorText(kCameraErrorVideoFormat);
        return false;
    }
    format_.width = decoder_->width;
    format_.height = decoder_->height;
    // Uses the average rate, then the stream's base rate, then the wanted rate, never below 1.
    // E.g. 30000/1001 rounds to 30.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    format_.frame_rate = rate.num > 0 && rate.den > 0
                             ? std::max(1, static_cast<int>(std::lround(av_q2d(rate))))
                             : std::max(1, wanted.frame_rate);
    // av_image_check_size rejects sizes whose picture buffers could not be addressed.
    if (format_.width <= 0 || format_.height <= 0 ||
        av_image_check_size(format_.width, format_.height, 0, nullptr) < 0) {
        error.index = kCameraErrorVideoFormat;
        error.message = cameraErrorText(kCameraErrorVideoFormat);
        return false;
    }
    // -1 makes the first decoded picture set the pacing origin.
    pace_origin_ticks_ = -1;
    draining_ = false;
    log("Camera %s: %i x %i %i fps (%s)\n", description().c_str(), format_.width, format_.height,
        format_.frame_rate, codec->name);
    return true;
}

void LavfCameraSource::close() {
    // Each release accepts an already null pointer, so calling close repeatedly does nothing more.
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (input_ != nullptr) {
        avformat_close_input(&input_);
    }
    stream_index_ = -1;
    v4l2_controls_.reset();
}

// Sleeps until a picture is due on the steady clock, measuring its timestamp against the origin
// picture's. Device pictures and unstamped pictures are never delayed. An origin of -1 starts from
// now; -2, set after a file restart, starts one frame after the last picture.
void LavfCameraSource::pace(int64_t pts) {
    if (kind_ == Kind::V4l2 || pts == AV_NOPTS_VALUE) {
        return;
    }
    const AVRational time_base = input_->streams[stream_index_]->time_base;
    const int64_t now = platform::steadyTicks();
    if (pace_origin_ticks_ < 0) {
        pace_origin_ticks_ =
            pace_origin_ticks_ == -2 ? last_picture_ticks_ + pace_offset_ticks_ : now;
        pace_origin_pts_ = pts;
    }
    // Rescales the timestamp difference into 100-ns ticks, e.g. 3000 units of time base 1/90000
    // gives 333333 ticks.
    const int64_t due =
        pace_origin_ticks_ + av_rescale_q(pts - pace_origin_pts_, time_base, {1, 10'000'000});
    int64_t wait = due - now;
    // A late picture gives a negative wait and is not delayed.
    if (wait > kMaxPaceWaitTicks) {
        // A jump in the stamps: start pacing again from here.
        pace_origin_ticks_ = now;
        pace_origin_pts_ = pts;
        wait = 0;
    }
    if (wait > 0) {
        // Ticks divided by 10 give microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(wait / 10));
    }
    // Records when this picture went out, which restartFile's -2 origin builds on.
    last_picture_ticks_ = std::max(due, now);
}

FrameRead LavfCameraSource::convert(uint8_t* bgr) {
    // The cached context is reused while the decoded size and format stay the same. A mid-stream
    // size change is still scaled to the opened size, so the caller's buffer keeps fitting.
    scaler_ = sws_getCachedContext(
        scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
        format_.width, format_.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        log("Camera %s: no conversion to BGR24\n", description().c_str());
        return FrameRead::Failed;
    }
    uint8_t* planes[4] = {bgr, nullptr, nullptr, nullptr};
    int strides[4] = {format_.width * 3, 0, 0, 0};
    // One packed plane with rows width * 3 bytes apart, which is why readFrame demands exactly
    // width x height x 3 bytes.
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    return FrameRead::Frame;
}

bool LavfCameraSource::restartFile() {
    // Seeks this stream back to the start, falling back to a seek on any stream over the whole
    // range.
    if (av_seek_frame(input_, stream_index_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(input_, -1, INT64_MIN, 0, INT64_MAX, 0) < 0) {
        return false;
    }
    // Flushing drops decoder state from before the seek.
    avcodec_flush_buffers(decoder_);
    draining_ = false;
    // The next picture follows the last one by one frame time.
    pace_offset_ticks_ = platform::kTicksPerSecond / std::max(1, format_.frame_rate);
    pace_origin_ticks_ = -2;
    return true;
}

FrameRead LavfCameraSource::readFrame(uint8_t* bgr, size_t bytes) {
    if (input_ == nullptr || decoder_ == nullptr || bgr == nullptr ||
        bytes != static_cast<size_t>(format_.width) * format_.height * 3) {
        return FrameRead::Failed;
    }
    // Each turn first asks the decoder for a picture and only then reads one packet. Up to 64
    // packets are read before the caller gets Again, e.g. when packets arrive only for other
    // streams.
    for (int turn = 0; turn < kMaxPacketsPerRead; ++turn) {
        int result = avcodec_receive_frame(decoder_, frame_);
        if (result == 0) {
            // Pacing happens before conversion, so the picture is handed out at its due time.
            pace(frame_->best_effort_timestamp);
            const FrameRead read = convert(bgr);
            av_frame_unref(frame_);
            return read;
        }
        if (result == AVERROR_EOF) {
            // At the decoder's end a file loops back to the start; lavfi and devices report Ended.
            if (kind_ == Kind::File && restartFile()) {
                continue;
            }
            return FrameRead::Ended;
        }
        if (result != AVERROR(EAGAIN)) {
            log("Camera %s: decoding failed: %s\n", description().c_str(),
                ffmpegErrorText(result).c_str());
            return FrameRead::Failed;
        }
        // While draining, a decoder that wants more input has nothing left.
        if (draining_) {
            return FrameRead::Ended;
        }
        result = av_read_frame(input_, packet_);
        // A non-blocking device with no data yet.
        if (result == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(kAgainSleep);
            return FrameRead::Again;
        }
        if (result == AVERROR_EOF) {
            // Drain the pictures still inside the decoder.
            avcodec_send_packet(decoder_, nullptr);
            draining_ = true;
            continue;
        }
        if (result < 0) {
            log("Camera %s: reading failed: %s\n", description().c_str(),
                ffmpegErrorText(result).c_str());
            return FrameRead::Failed;
        }
        // Packets from other streams are dropped. A damaged packet is logged, at a limited rate,
        // and reading carries on.
        if (packet_->stream_index == stream_index_) {
            result = avcodec_send_packet(decoder_, packet_);
            if (result < 0 && result != AVERROR(EAGAIN)) {
                SONAVIREX_LOG_LIMITED("Camera %s: a damaged picture was skipped: %s\n",
                                      description().c_str(), ffmpegErrorText(result).c_str());
            }
        }
        // Unreferencing lets packet_ be reused on the next turn.
        av_packet_unref(packet_);
    }
    return FrameRead::Again;
}

} // namespace sonavirex::video
