#pragma once

#include "platform/aligned_memory.h"
#include "platform/named_thread.h"
#include "platform/tick_clock.h"
#include "video/decode/bounded_member_io.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;
struct SwsContext;

namespace sonavirex::video {

// A selected time segment of the record, in ms.
struct VideoSegment {
    int64_t begin_ms = 0;
    int64_t end_ms = 0;
};

// What the decoder tells the session.
class VideoDecoderEvents {
public:
    virtual ~VideoDecoderEvents() = default;
    // A new picture is ready (message 4053).
    virtual void newPicture() {}
    // Segment playback left the segments: the start of the next one in ms,
    // or -100 when there is none (message 4052 with code 37).
    virtual void segmentEnd(int64_t /*next_start_ms*/) {}
};

struct VideoStreamFacts {
    int64_t file_size = 0;
    int width = 0;
    int height = 0;
    std::string codec_name;
    int64_t bit_rate = 0;
    double frame_rate = 0.0;
    double seconds_per_frame = 0.0;
    int time_base_num = 0;
    int time_base_den = 1;
    double duration_s = 0.0;
    int64_t frame_count = 0;
    bool has_audio = false;
};

// Plays the project's video: demuxes and decodes on a thread of its own,
// converts each picture to packed BGR and presents it at its time (the
// picture time, stretched by the time scale), seeks, and in segment playback
// stops at the end of each selected segment. The file is a loose video file
// or a member of a container read through a bounded reader.
class CVideoDecoder {
public:
    CVideoDecoder(VideoDecoderEvents& events,
                  const platform::TickSource& clock = platform::steadyTickSource());
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // Opens a file (member_length < 0) or the member [member_offset,
    // member_offset + member_length) of a container. mode: 0 software, 1-5
    // hardware (hardware_decoding.h). 0 or the error code; on failure the
    // decoder is closed again.
    int open(const std::string& path, int mode = 0, int64_t member_offset = 0,
             int64_t member_length = -1, int threads = 1, int thread_type = 0);
    // Stops the thread and frees everything; idempotent.
    void close();

    // The thread starts paused.
    bool startThread();
    void stopThread();

    // Jumps to record time t (s): to video time max(0, video offset + max(0, t)).
    // Runs on the decoding thread (or here when the thread does not run),
    // followed by a codec flush. 0, -225 when the seek failed, -226 when closed.
    int seek(double record_time_s);
    void play(bool no_pacing = false);
    // Sets paused and waits (10 ms steps, bounded) for the thread to acknowledge.
    void pause();
    bool waitUntilPaused(int timeout_ms = 5000);
    // Shows the first picture at or after t (ms of picture time) and pauses
    // there; false when none came within the time-out.
    bool stepTo(double picture_time_ms, int timeout_ms = 5000);

    // Copies the latest picture out (width x height x 3 bytes). False when
    // there is none yet or capacity is too small.
    bool copyPicture(uint8_t* destination, size_t capacity, double& time_s) const;

    void setTimeScale(double scale);
    // Automatic delay + user delay, in s.
    void setVideoOffset(double seconds);
    void setSegments(std::vector<VideoSegment> segments, bool play_selected_only);

    const VideoStreamFacts& facts() const { return facts_; }
    int error() const { return error_.load(); }
    bool isOpen() const { return !closed_.load(); }
    bool paused() const { return paused_.load(); }
    bool atEnd() const { return at_end_.load(); }
    int64_t picturesPosted() const { return posted_.load(); }
    // Picture time of the last presented picture in ms (stretched), -1 before.
    double pictureTimeMs() const { return last_picture_ms_.load(); }

private:
    int fail(int code, int ffmpeg_code);
    // The steps of open(), in their order; each returns 0 or the error code.
    int openLocked(const std::string& path, int mode, int64_t member_offset, int64_t member_length,
                   int threads, int thread_type);
    int allocatePacketAndFrames();
    // The file, or the container member through the bounded reader.
    int openInput(const std::string& path, int64_t member_offset, int64_t member_length);
    // The first video stream (required) and the first audio stream (noted).
    int findStreams(int& audio_index);
    // The decoder for the video stream, threads, the hardware device context.
    int openCodec(int mode, int threads, int thread_type);
    int setUpHardware(int mode);
    void readStreamFacts(int64_t member_length, int audio_index);
    // The two BGR pictures the converted frames go into.
    int allocatePictures();
    void resetPlaybackState();
    void run();
    bool decodePacket(const AVPacket* packet);
    bool handleFrame();
    void present(double picture_ms);
    bool checkSegments();
    int performSeek();
    int64_t nowMs() const;
    bool interrupted() const;

    VideoDecoderEvents& events_;
    const platform::TickSource& clock_;
    std::string path_;
    int mode_ = 0;

    // Open and close: window thread; everything below the thread owns
    // while it runs.
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* transfer_frame_ = nullptr;
    SwsContext* converter_ = nullptr;
    AVBufferRef* hw_device_ = nullptr;
    int hw_pixel_format_ = -1;
    int stream_index_ = -1;
    int64_t stream_start_ = 0;
    BoundedMemberIo member_io_;
    VideoStreamFacts facts_;
    int64_t frames_decoded_ = 0;

    // Pictures: the output under picture_mutex_, the spare owned by the thread.
    mutable std::mutex picture_mutex_;
    platform::AlignedArray<uint8_t> output_; // guarded by picture_mutex_
    platform::AlignedArray<uint8_t> spare_;  // decoding thread only
    bool have_picture_ = false;              // guarded by picture_mutex_
    double picture_time_s_ = 0.0;            // guarded by picture_mutex_

    platform::NamedThread thread_;
    std::atomic<bool> thread_running_{false};
    std::atomic<bool> closed_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{true};
    std::atomic<bool> pause_acknowledged_{false};
    std::atomic<bool> no_pacing_{false};
    std::atomic<bool> at_end_{false};
    std::atomic<int> error_{0};
    std::atomic<int64_t> posted_{0};
    std::atomic<double> last_picture_ms_{-1.0};
    std::atomic<double> last_picture_s_{-1.0};
    std::atomic<int64_t> clock_base_ms_{0};
    std::atomic<double> time_scale_{1.0};
    std::atomic<double> video_offset_s_{0.0};

    // Seek request handed to the thread, and its answer.
    std::mutex seek_mutex_;
    std::atomic<bool> seek_requested_{false};
    std::atomic<bool> seek_done_{false};
    double seek_target_s_ = 0.0;               // guarded by seek_mutex_
    int seek_result_ = 0;                      // guarded by seek_mutex_
    std::atomic<double> seek_target_ms_{-1.0}; // picture time to reach, -1 when none
    std::atomic<bool> seek_reached_{false};
    std::atomic<bool> pause_after_target_{false};

    std::mutex segment_mutex_;
    std::vector<VideoSegment> segments_; // guarded by segment_mutex_
    std::atomic<bool> selected_only_{false};
};

// Opens the probe file with a decoding mode and closes it: true when it
// opened. A missing probe file fails (a mode is never offered untested).
bool testHardwareMode(int mode, const std::string& probe_path);

// The probe file's name, beside the program.
inline constexpr const char* kProbeFileName = "SXAVITST.DT";

} // namespace sonavirex::video
