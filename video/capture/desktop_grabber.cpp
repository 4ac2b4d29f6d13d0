/*
 * Reads the X screen through FFmpeg's x11grab device with the device's own pointer off. It
 * converts each raw packet to opaque BGRA in one reused buffer, draws the pointer overlay, and
 * hands the buffer to the sink on the grab thread. open must succeed before start. stop joins the
 * thread within two seconds and frees the FFmpeg objects; open and the destructor call it first.
 */
#include "video/capture/desktop_grabber.h"

#include "infra/log/diagnostic_log.h"
#include "video/common/ffmpeg_setup.h"
#include "video/common/ffmpeg_text.h"

#include <chrono>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace sonavirex::video {
namespace {

// How long stop waits for the grab thread before giving up.
constexpr std::chrono::milliseconds kStopLimit{2000};

} // namespace

DesktopGrabber::~DesktopGrabber() {
    stop();
}

std::string DesktopGrabber::currentDisplay() {
    const char* display = std::getenv("DISPLAY");
    // Returns empty when DISPLAY is unset, which open then rejects.
    return display != nullptr ? std::string(display) : std::string();
}

bool DesktopGrabber::open(const std::string& display, int x, int y, int width, int height,
                          int frame_rate, bool cursor, std::string& error) {
    // Stopping first releases any earlier device and thread, so open can be called again.
    stop();
    if (display.empty()) {
        error = "no X display to capture";
        return false;
    }
    initialiseFfmpeg();
    const AVInputFormat* format = av_find_input_format("x11grab");
    if (format == nullptr) {
        error = "this FFmpeg has no x11grab device";
        return false;
    }
    AVDictionary* options = nullptr;
    // This rate sets the device's pacing; run does no timing of its own.
    av_dict_set_int(&options, "framerate", frame_rate, 0);
    // The pointer is drawn here, with its shadow and the click indicator.
    av_dict_set(&options, "draw_mouse", "0", 0);
    // If either dimension is 0, no size is passed and the device chooses.
    if (width > 0 && height > 0) {
        av_dict_set(&options, "video_size",
                    (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    }
    // E.g. display ":0.0" with x 100 and y 50 gives ":0.0+100,50".
    const std::string url = display + "+" + std::to_string(x) + "," + std::to_string(y);
    int code = avformat_open_input(&input_, url.c_str(), format, &options);
    av_dict_free(&options);
    if (code < 0) {
        error = "the desktop '" + url + "' could not be opened: " + ffmpegErrorText(code);
        // avformat_open_input frees the context on failure, so input_ must not be closed again by
        // stop.
        input_ = nullptr;
        return false;
    }
    code = avformat_find_stream_info(input_, nullptr);
    if (code < 0 || input_->nb_streams < 1 ||
        input_->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        error = "the desktop '" + url + "' gives no picture";
        avformat_close_input(&input_);
        return false;
    }
    const AVCodecParameters* stream = input_->streams[0]->codecpar;
    width_ = stream->width;
    height_ = stream->height;
    pixel_format_ = stream->format;
    // Source and target sizes are equal and only the pixel format changes, so point sampling does
    // no real resampling.
    scaler_ = sws_getContext(width_, height_, AVPixelFormat(pixel_format_), width_, height_,
                             AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    packet_ = av_packet_alloc();
    // stop frees whichever of the scaler and packet did get allocated, and also closes the input.
    if (scaler_ == nullptr || packet_ == nullptr || width_ <= 0 || height_ <= 0) {
        error = "the desktop's pictures cannot be converted";
        stop();
        return false;
    }
    // Starts with opaque black pixels in the buffer.
    picture_.assign(size_t(width_) * size_t(height_), 0xFF000000u);
    origin_x_ = x;
    origin_y_ = y;
    // If the overlay cannot open the display, the pointer is simply not drawn; open still
    // succeeds.
    draw_pointer_ = cursor && overlay_.open(display);
    log("Desktop capture '%s': %ix%i@%ifps (%s)\n", url.c_str(), width_, height_, frame_rate,
        av_get_pix_fmt_name(AVPixelFormat(pixel_format_)));
    return true;
}

bool DesktopGrabber::start(Sink sink) {
    // Refuses to start before a successful open or while a thread is still running. The stop flag
    // and the frame count reset for each run.
    if (input_ == nullptr || thread_.joinable()) {
        return false;
    }
    sink_ = std::move(sink);
    stop_.store(false);
    frames_.store(0);
    return thread_.start(
        platform::ThreadSpec{"DesktopGrabThread", platform::ThreadRole::Normal, {}, {}},
        [this] { run(); });
}

void DesktopGrabber::run() {
    // The single output plane is picture_, with rows width * 4 bytes apart.
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(picture_.data()), nullptr, nullptr, nullptr};
    const int out_stride[4] = {width_ * 4, 0, 0, 0};
    while (!stop_.load()) {
        // The device waits for the next frame period: a read lasts at most one.
        const int code = av_read_frame(input_, packet_);
        // No frame yet: try again at once, since the device itself paces the reads.
        if (code == AVERROR(EAGAIN)) {
            continue;
        }
        if (code < 0) {
            log("Desktop capture ended: %s\n", ffmpegErrorText(code).c_str());
            break;
        }
        uint8_t* in[4] = {};
        int in_stride[4] = {};
        // Only packets holding a whole raw picture of the opened format and size are converted;
        // shorter ones are dropped silently.
        if (av_image_fill_arrays(in, in_stride, packet_->data, AVPixelFormat(pixel_format_), width_,
                                 height_, 1) >= 0 &&
            packet_->size >=
                av_image_get_buffer_size(AVPixelFormat(pixel_format_), width_, height_, 1)) {
            sws_scale(scaler_, in, in_stride, 0, height_, out, out_stride);
            // x11grab leaves the fourth byte undefined: every pixel is opaque.
            for (uint32_t& p : picture_) {
                p |= 0xFF000000u;
            }
            if (draw_pointer_) {
                overlay_.draw(PixelTarget{picture_.data(), width_, height_, width_}, origin_x_,
                              origin_y_);
            }
            // The sink runs on the grab thread and gets picture_ itself. The next frame overwrites
            // it, so a sink that keeps pixels must copy them.
            if (sink_) {
                sink_(picture_.data(), width_, height_, width_);
            }
            frames_.fetch_add(1);
        }
        // Unreferencing lets the same packet be reused for the next read.
        av_packet_unref(packet_);
    }
}

void DesktopGrabber::stop() {
    stop_.store(true);
    // If the thread does not end in time, the FFmpeg objects are left allocated because run may
    // still be using them.
    if (thread_.joinable() && !thread_.joinWithin(kStopLimit)) {
        log("DesktopGrabThread did not end within %lld ms\n",
            static_cast<long long>(kStopLimit.count()));
        return; // the device stays with the thread that still reads it
    }
    if (packet_ != nullptr) {
        av_packet_free(&packet_);
    }
    if (scaler_ != nullptr) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
    }
    if (input_ != nullptr) {
        avformat_close_input(&input_);
    }
    // Zero sizes mark the grabber as closed for width() and height().
    width_ = 0;
    height_ = 0;
}

} // namespace sonavirex::video
