#pragma once

#include "platform/aligned_memory.h"
#include "video/encode/encoder_tables.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct AVFormatContext;
struct AVCodec;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

namespace sonavirex::video {

// One video file being written: a video stream encoded with a named FFmpeg
// encoder from packed BGR (or BGRA for exports) pictures, and for exports an
// MP3 stream from interleaved 16-bit samples. Open and Close hold the
// encoder's lock; encodeFrame and encodeAudio run on one encoding thread.
// Errors are sticky: the first stays and Close returns it.
class CVideoEncoder {
public:
    CVideoEncoder() = default;
    ~CVideoEncoder();
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    // 0 when the file is open and its header written; otherwise the error
    // code, with everything freed again.
    int open(const VideoEncoderParams& params);

    // Converts and encodes one picture of width x height x (3 or 4) bytes,
    // stamped with pts in frames. Returns the sticky error code (0 when fine).
    int encodeFrame(const uint8_t* pixels, int64_t pts);

    // Export only: appends interleaved stereo 16-bit samples at 48 kHz.
    int encodeAudio(const int16_t* samples, int frames);

    // Flushes the encoders, writes the trailer and frees everything;
    // idempotent. Returns the sticky error code.
    int close();

    // The picture is stored bottom row first (the camera record's mirror flag).
    void setMirror(bool mirror) { mirror_.store(mirror, std::memory_order_relaxed); }

    bool isOpen() const { return open_.load(std::memory_order_acquire); }
    int error() const { return error_.load(std::memory_order_relaxed); }
    const VideoEncoderParams& params() const { return params_; }
    int family() const { return family_.family; }
    // Packets written for the video stream (pictures the encoder gave out).
    int64_t videoPackets() const { return video_packets_.load(std::memory_order_relaxed); }

private:
    int fail(int code, int ffmpeg_code = 0);
    // The steps of open(), in their order; each returns 0 or the error code.
    int openLocked(const VideoEncoderParams& params);
    static int checkParameters(const VideoEncoderParams& params);
    // The named encoder and its family's settings.
    int chooseEncoder(const VideoEncoderParams& params, const AVCodec*& codec);
    // The output context of the family's container.
    int createContainer(const VideoEncoderParams& params);
    // The requested streams with their encoder contexts configured.
    int addStreams(const VideoEncoderParams& params, const AVCodec* codec);
    int addVideoStream(const AVCodec* codec);
    int addAudioStream();
    // Opens the video encoder; its frame, stream parameters and converter.
    int openVideo(const VideoEncoderParams& params, const AVCodec* codec);
    // From packed BGR(A) to the encoder's format, and the mirror buffer.
    int createConverter(const VideoEncoderParams& params);
    int openAudio();
    // Opens the file (unless the container writes none) and writes the header.
    int writeHeader(const VideoEncoderParams& params);
    int drainVideo();
    int drainAudio();
    int sendAudioFrames(bool flush);
    void freeAll();

    std::mutex mutex_; // open and close
    VideoEncoderParams params_;
    EncoderFamily family_;
    AVFormatContext* output_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVCodecContext* video_codec_ = nullptr;
    AVFrame* video_frame_ = nullptr;
    SwsContext* converter_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVCodecContext* audio_codec_ = nullptr;
    AVFrame* audio_frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* audio_fifo_ = nullptr;
    uint8_t** converted_audio_ = nullptr;
    int converted_capacity_ = 0;
    int64_t audio_samples_written_ = 0;
    bool file_opened_ = false;
    bool header_written_ = false;
    platform::AlignedArray<uint8_t> mirror_buffer_;
    std::atomic<bool> mirror_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> open_{false};
    std::atomic<int> error_{0};
    std::atomic<int64_t> video_packets_{0};
};

} // namespace sonavirex::video
