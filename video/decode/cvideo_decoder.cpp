/*
 * Plays the video stream of a file, or of a member of one through BoundedMemberIo, as BGR pictures
 * paced to the wall clock. open runs a fixed chain that allocates buffers, opens input and
 * decoder, reads stream facts and sizes two picture buffers, leaving the decoder paused.
 * startThread must follow before playback. The thread in run reads packets and decodes them in
 * handleFrame, which converts each picture into spare_. present waits for the picture's time,
 * swaps spare_ with output_ under picture_mutex_ and calls events_.newPicture. play, pause, seek
 * and stepTo steer that thread only through atomics and short polling handshakes.
 */
#include "video/decode/cvideo_decoder.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"
#include "video/common/ffmpeg_setup.h"
#include "video/common/ffmpeg_text.h"
#include "video/decode/decoder_error_codes.h"
#include "video/decode/hardware_decoding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace sonavirex::video {
namespace {

// The limit for thread start, pause and seek handshakes.
constexpr auto kThreadWait = std::chrono::seconds(5);
// Pictures are handed over this much before their time, so painting lands on it.
constexpr int64_t kPresentEarlyMs = 8;

void sleepMs(int64_t ms) {
    // Values of zero or less still sleep 1 ms, so polling loops always yield.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(ms, 1)));
}

AVPixelFormat pickHardwareFormat(AVCodecContext* context, const AVPixelFormat* offered) {
    // The wanted format was stored in opaque by setUpHardware.
    const auto wanted = static_cast<AVPixelFormat>(reinterpret_cast<intptr_t>(context->opaque));
    for (const AVPixelFormat* p = offered; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == wanted) {
            return *p;
        }
    }
    log("Decoder: the hardware pixel format is not offered\n");
    return AV_PIX_FMT_NONE;
}

} // namespace

CVideoDecoder::CVideoDecoder(VideoDecoderEvents& events, const platform::TickSource& clock)
    : events_(events), clock_(clock) {}

CVideoDecoder::~CVideoDecoder() {
    close();
}

int64_t CVideoDecoder::nowMs() const {
    return platform::msFromTicks(clock_.nowTicks());
}

int CVideoDecoder::fail(int code, int ffmpeg_code) {
    int expected = 0;
    // Only the first nonzero code sticks in error_; later calls only log.
    error_.compare_exchange_strong(expected, code);
    log("Decoder Error: %i (%i)\n", code, ffmpeg_code);
    return code;
}

// Remembers path_ and mode_ so that play can reopen a closed decoder. The decoder opens paused,
// and no thread is started here.
int CVideoDecoder::open(const std::string& path, int mode, int64_t member_offset,
                        int64_t member_length, int threads, int thread_type) {
    initialiseFfmpeg();
    close();
    error_.store(0);
    path_ = path;
    mode_ = mode;
    const int result = openLocked(path, mode, member_offset, member_length, threads, thread_type);
    if (result != 0) {
        // Makes sure a failure that no step reported still lands in error_ and the log.
        if (error_.load() == 0) {
            fail(result, 0);
        }
        close();
        // error_ ends up holding the returned code, even when an earlier fail recorded a different
        // one.
        error_.store(result);
        return result;
    }
    closed_.store(false);
    return 0;
}

int CVideoDecoder::openLocked(const std::string& path, int mode, int64_t member_offset,
                              int64_t member_length, int threads, int thread_type) {
    // The order is required: findStreams reads input_, openCodec reads stream_index_,
    // readStreamFacts reads the opened decoder's size, and allocatePictures reads facts_.
    if (const int r = allocatePacketAndFrames(); r != 0) {
        return r;
    }
    if (const int r = openInput(path, member_offset, member_length); r != 0) {
        return r;
    }
    int audio_index = -1;
    if (const int r = findStreams(audio_index); r != 0) {
        return r;
    }
    if (const int r = openCodec(mode, threads, thread_type); r != 0) {
        return r;
    }
    readStreamFacts(member_length, audio_index);
    if (const int r = allocatePictures(); r != 0) {
        return r;
    }
    resetPlaybackState();
    return 0;
}

int CVideoDecoder::allocatePacketAndFrames() {
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) {
        return kDecoderPacketAllocation;
    }
    frame_ = av_frame_alloc();
    // transfer_frame_ receives hardware pictures copied into system memory.
    transfer_frame_ = av_frame_alloc();
    if (frame_ == nullptr || transfer_frame_ == nullptr) {
        return kDecoderFrameAllocationAtOpen;
    }
    return 0;
}

int CVideoDecoder::openInput(const std::string& path, int64_t member_offset,
                             int64_t member_length) {
    // A member length of 0 or more selects member mode, where the demuxer reads through
    // member_io_. A negative length opens the path itself.
    if (member_length >= 0) {
        if (!member_io_.open(path, member_offset, member_length)) {
            return kDecoderOpenFile;
        }
        input_ = avformat_alloc_context();
        if (input_ == nullptr) {
            return kDecoderOpenFile;
        }
        input_->pb = member_io_.context();
        input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int result = avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        log("Decoder: '%s' could not be opened: %s\n", path.c_str(),
            ffmpegErrorText(result).c_str());
        return fail(kDecoderOpenFile, result);
    }
    result = avformat_find_stream_info(input_, nullptr);
    if (result < 0) {
        return fail(kDecoderStreamInfo, result);
    }
    return 0;
}

int CVideoDecoder::findStreams(int& audio_index) {
    stream_index_ = -1;
    audio_index = -1;
    // Only the first video stream and the first audio stream are taken.
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVMediaType type = input_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && stream_index_ < 0) {
            stream_index_ = static_cast<int>(i);
        } else if (type == AVMEDIA_TYPE_AUDIO && audio_index < 0) {
            audio_index = static_cast<int>(i);
        }
    }
    return stream_index_ < 0 ? kDecoderNoVideoStream : 0;
}

int CVideoDecoder::openCodec(int mode, int threads, int thread_type) {
    const AVStream* stream = input_->streams[stream_index_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return kDecoderNoDecoder;
    }
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, stream->codecpar) < 0) {
        return kDecoderOpenDecoder;
    }
    // Negative thread counts become 0. Type 1 selects frame threading and type 2 slice threading;
    // any other value keeps FFmpeg's default.
    decoder_->thread_count = std::max(threads, 0);
    if (thread_type == 1) {
        decoder_->thread_type = FF_THREAD_FRAME;
    } else if (thread_type == 2) {
        decoder_->thread_type = FF_THREAD_SLICE;
    }
    decoder_->pkt_timebase = stream->time_base;
    // Hardware is set up before avcodec_open2, because get_format and hw_device_ctx must already
    // be in place when the codec opens.
    if (mode != 0) {
        if (const int r = setUpHardware(mode); r != 0) {
            return r;
        }
    }
    const int result = avcodec_open2(decoder_, codec, nullptr);
    if (result < 0) {
        return fail(kDecoderOpenDecoder, result);
    }
    return 0;
}

void CVideoDecoder::readStreamFacts(int64_t member_length, int audio_index) {
    const AVStream* stream = input_->streams[stream_index_];
    facts_ = {};
    facts_.file_size = member_length >= 0 ? member_length : avio_size(input_->pb);
    facts_.width = decoder_->width;
    facts_.height = decoder_->height;
    facts_.codec_name = decoder_->codec->name;
    facts_.bit_rate =
        stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : input_->bit_rate;
    // avg_frame_rate is preferred, with r_frame_rate as the fallback.
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                ? stream->avg_frame_rate
                                : stream->r_frame_rate;
    facts_.frame_rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    facts_.seconds_per_frame = facts_.frame_rate > 0.0 ? 1.0 / facts_.frame_rate : 0.0;
    facts_.time_base_num = stream->time_base.num;
    facts_.time_base_den = stream->time_base.den;
    // Duration falls back from the stream, to the container (in microseconds), to size times 8
    // over bit rate. For example, 1,000,000 bytes at 800,000 bit/s gives 10 s, which at 25 fps is
    // a frame_count of 250.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        facts_.duration_s = stream->duration * av_q2d(stream->time_base);
    } else if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) {
        facts_.duration_s = input_->duration / 1'000'000.0;
    } else if (facts_.bit_rate > 0 && facts_.file_size > 0) {
        facts_.duration_s = facts_.file_size * 8.0 / facts_.bit_rate;
    }
    facts_.frame_count = static_cast<int64_t>(std::llround(facts_.duration_s * facts_.frame_rate));
    facts_.has_audio = audio_index >= 0;
    // handleFrame subtracts this start so that picture times count from the start of the stream.
    stream_start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

int CVideoDecoder::allocatePictures() {
    if (facts_.width <= 0 || facts_.height <= 0 ||
        av_image_check_size(facts_.width, facts_.height, 0, nullptr) < 0) {
        return kDecoderPictureAllocation;
    }
    // 1920 x 1080 needs 6,220,800 bytes for each of output_ and spare_.
    const size_t bytes = static_cast<size_t>(facts_.width) * facts_.height * 3;
    {
        // output_ is only touched under picture_mutex_, because copyPicture reads it from other
        // threads.
        std::lock_guard lock(picture_mutex_);
        if (!output_.allocate(bytes)) {
            return kDecoderPictureAllocation;
        }
        have_picture_ = false;
    }
    if (!spare_.allocate(bytes)) {
        return kDecoderPictureAllocation;
    }
    return 0;
}

void CVideoDecoder::resetPlaybackState() {
    frames_decoded_ = 0;
    posted_.store(0);
    last_picture_ms_.store(-1.0);
    last_picture_s_.store(-1.0);
    seek_target_ms_.store(-1.0);
    at_end_.store(false);
    // Starting paused keeps the thread idle until play.
    paused_.store(true);
}

int CVideoDecoder::setUpHardware(int mode) {
    const auto type = static_cast<AVHWDeviceType>(hardwareDeviceType(mode));
    hw_pixel_format_ = -1;
    // The loop takes the first configuration that supports a device context for the mode's device
    // type. For a type of NONE it never runs, so the mode fails.
    for (int i = 0; type != AV_HWDEVICE_TYPE_NONE; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(decoder_->codec, i);
        if (config == nullptr) {
            break;
        }
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 &&
            config->device_type == type) {
            hw_pixel_format_ = config->pix_fmt;
            break;
        }
    }
    if (hw_pixel_format_ < 0) {
        log("Decoder: %s has no %s configuration\n", decoder_->codec->name, decodingModeName(mode));
        return fail(kDecoderNoHwConfig, 0);
    }
    decoder_->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(hw_pixel_format_));
    decoder_->get_format = pickHardwareFormat;
    const int created = av_hwdevice_ctx_create(&hw_device_, type, nullptr, nullptr, 0);
    if (created < 0) {
        fail(kDecoderHwDeviceCreate, created);
        // error_ already holds the first code, so this call only logs.
        fail(kDecoderHwDeviceCreateReported, created);
        return kDecoderHwDeviceCreate;
    }
    // The decoder gets its own reference, while hw_device_ keeps ours for the hardware checks and
    // for close.
    decoder_->hw_device_ctx = av_buffer_ref(hw_device_);
    return 0;
}

void CVideoDecoder::close() {
    // The thread stops first, so run no longer uses the objects freed below.
    stopThread();
    sws_freeContext(converter_);
    converter_ = nullptr;
    av_frame_free(&frame_);
    av_frame_free(&transfer_frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    av_buffer_unref(&hw_device_);
    if (input_ != nullptr) {
        // The input is closed before member_io_, whose context is still the input's pb.
        avformat_close_input(&input_);
    }
    member_io_.close();
    {
        std::lock_guard lock(picture_mutex_);
        output_.reset();
        have_picture_ = false;
    }
    spare_.reset();
    stream_index_ = -1;
    closed_.store(true);
}

bool CVideoDecoder::startThread() {
    // The thread can start only after a successful open, and a thread that is already running is
    // left alone.
    if (closed_.load()) {
        return false;
    }
    if (thread_.joinable()) {
        return true;
    }
    stop_.store(false);
    if (!thread_.start({"VideoDecoder", platform::ThreadRole::Normal, {}, {}}, [this] { run(); })) {
        return false;
    }
    // Polls every 20 ms for up to 5 s until run reports that it is running.
    return platform::waitForFlag(thread_running_, true, kThreadWait, "video decoder thread",
                                 std::chrono::milliseconds(20));
}

void CVideoDecoder::stopThread() {
    stop_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
    thread_running_.store(false);
}

bool CVideoDecoder::interrupted() const {
    // Lets the pacing wait in present end early.
    return stop_.load() || paused_.load() || seek_requested_.load();
}

void CVideoDecoder::run() {
    thread_running_.store(true);
    while (!stop_.load()) {
        // A pending seek comes before pause, so a paused decoder still seeks.
        if (seek_requested_.load()) {
            const int result = performSeek();
            {
                std::lock_guard lock(seek_mutex_);
                // The result is stored before seek_done_ is set, so seek reads it only after the
                // flag.
                seek_result_ = result;
            }
            seek_requested_.store(false);
            seek_done_.store(true);
            continue;
        }
        if (paused_.load()) {
            // pause and waitUntilPaused wait for this acknowledgement.
            pause_acknowledged_.store(true);
            sleepMs(10);
            continue;
        }
        pause_acknowledged_.store(false);
        if (checkSegments()) {
            continue;
        }
        const int read = av_read_frame(input_, packet_);
        if (read < 0) {
            if (read != AVERROR_EOF) {
                log("Decoder: reading stopped: %s\n", ffmpegErrorText(read).c_str());
            }
            // Drain the pictures still inside the decoder, then rest at the end.
            if (decodePacket(nullptr)) {
                at_end_.store(true);
                paused_.store(true);
                continue;
            }
            break;
        }
        // Packets of other streams are skipped and count as success.
        const bool ok = packet_->stream_index != stream_index_ || decodePacket(packet_);
        av_packet_unref(packet_);
        if (!ok) {
            // Any decode failure ends the thread, and thread_running_ goes false.
            break;
        }
    }
    thread_running_.store(false);
}

bool CVideoDecoder::decodePacket(const AVPacket* packet) {
    int result = avcodec_send_packet(decoder_, packet);
    // End of file from send is accepted, since sending a drain again returns it.
    if (result < 0 && result != AVERROR_EOF) {
        fail(hw_device_ != nullptr ? kDecoderSendPacketHw : kDecoderSendPacket, result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_frame(decoder_, frame_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            fail(kDecoderReceiveFrame, result);
            return false;
        }
        const bool ok = handleFrame();
        av_frame_unref(frame_);
        if (!ok) {
            return false;
        }
        // Stops between pictures when asked to stop or seek; the seek's flush drops what remains.
        if (stop_.load() || seek_requested_.load()) {
            return true;
        }
    }
}

bool CVideoDecoder::handleFrame() {
    ++frames_decoded_;
    const int64_t stamp = frame_->best_effort_timestamp;
    const AVRational time_base{facts_.time_base_num, facts_.time_base_den};
    // With a time base of 1/90000, a stamp of 180000 and a start of 0, the picture is at 2 s,
    // which gives 2000 ms at scale 1. Without a stamp, the count of decoded pictures sets the
    // time.
    const double time_s = stamp != AV_NOPTS_VALUE
                              ? (stamp - stream_start_) * av_q2d(time_base)
                              : (frames_decoded_ - 1) * facts_.seconds_per_frame;
    const double picture_ms = time_s * 1000.0 * time_scale_.load();
    const double target = seek_target_ms_.load();
    // Pictures before a seek target are decoded (they may be references) but
    // neither converted nor shown.
    if (target >= 0.0 && picture_ms < target - 1e-3) {
        return true;
    }
    AVFrame* picture = frame_;
    // Hardware pictures are copied to system memory before scaling.
    if (hw_device_ != nullptr && frame_->format == hw_pixel_format_) {
        av_frame_unref(transfer_frame_);
        const int r = av_hwframe_transfer_data(transfer_frame_, frame_, 0);
        if (r < 0) {
            fail(kDecoderHwTransfer, r);
            return false;
        }
        picture = transfer_frame_;
    }
    // The converter is reused while the input is unchanged. Every picture is scaled to the size
    // read at open.
    converter_ = sws_getCachedContext(
        converter_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
        facts_.width, facts_.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
        fail(kDecoderPictureFill, 0);
        return false;
    }
    // Only spare_ is written here, so readers of output_ see complete pictures only.
    uint8_t* planes[4] = {spare_.data(), nullptr, nullptr, nullptr};
    int strides[4] = {facts_.width * 3, 0, 0, 0};
    sws_scale(converter_, picture->data, picture->linesize, 0, picture->height, planes, strides);
    last_picture_s_.store(time_s);
    present(picture_ms);
    return true;
}

void CVideoDecoder::present(double picture_ms) {
    const double target = seek_target_ms_.load();
    const auto picture_whole_ms = static_cast<int64_t>(std::llround(picture_ms));
    // After a seek or step target, and for the first picture after open, the clock base is reset
    // so that the picture is shown now. Later pictures wait until base + time - 8 ms. For example,
    // with base 10000, a picture at 40 ms and now 10020, 12 ms remain and the sleep is min(8, 5) =
    // 5.
    if (target >= 0.0) {
        seek_target_ms_.store(-1.0);
        seek_reached_.store(true);
        clock_base_ms_.store(nowMs() - picture_whole_ms);
    } else if (posted_.load() == 0) {
        clock_base_ms_.store(nowMs() - picture_whole_ms);
    } else if (!no_pacing_.load()) {
        for (;;) {
            const int64_t remaining =
                clock_base_ms_.load() + picture_whole_ms - kPresentEarlyMs - nowMs();
            if (remaining <= 0 || interrupted()) {
                break;
            }
            sleepMs(std::min<int64_t>(8, remaining - 7));
        }
    }
    double time_s = 0.0;
    {
        std::lock_guard lock(picture_mutex_);
        // The old output becomes the next spare.
        std::swap(output_, spare_);
        have_picture_ = true;
        time_s = last_picture_s_.load();
        picture_time_s_ = time_s;
    }
    last_picture_ms_.store(picture_ms);
    posted_.fetch_add(1);
    // stepTo sets this flag, so playback pauses after the first picture at or past its target.
    if (pause_after_target_.exchange(false)) {
        paused_.store(true);
    }
    events_.newPicture();
}

bool CVideoDecoder::checkSegments() {
    // Applies only while playing selected segments, with no target pending and after at least one
    // picture.
    if (!selected_only_.load() || seek_target_ms_.load() >= 0.0 || last_picture_s_.load() < 0) {
        return false;
    }
    // Segments are in record time; the video runs the offset ahead of it.
    const auto p = static_cast<int64_t>(
        std::floor((last_picture_s_.load() - video_offset_s_.load()) * 1000.0 + 0.5));
    // The value -100 is reported when no segment begins later.
    int64_t next = -100;
    {
        std::lock_guard lock(segment_mutex_);
        int64_t best = INT64_MAX;
        // At picture time 12.0 s and offset 2.0 s, p is 10000. Inside [9000, 11000] play
        // continues. With segments [1000, 2000] and [15000, 16000] only, playback pauses and 15000
        // is reported.
        for (const VideoSegment& s : segments_) {
            if (p >= s.begin_ms && p <= s.end_ms) {
                return false;
            }
            if (s.begin_ms > p && s.begin_ms < best) {
                best = s.begin_ms;
            }
        }
        if (best != INT64_MAX) {
            next = best;
        }
    }
    paused_.store(true);
    events_.segmentEnd(next);
    return true;
}

int CVideoDecoder::performSeek() {
    double target_s = 0.0;
    {
        std::lock_guard lock(seek_mutex_);
        target_s = seek_target_s_;
    }
    const AVStream* stream = input_->streams[stream_index_];
    // Seconds go to microseconds, then to stream ticks rounded down, plus the stream start. The
    // seek lands on a point at or before that tick.
    const auto target_us = static_cast<int64_t>(target_s * 1'000'000.0);
    const int64_t ts =
        stream_start_ + av_rescale_q_rnd(target_us, AV_TIME_BASE_Q, stream->time_base,
                                         static_cast<AVRounding>(AV_ROUND_DOWN));
    const int result =
        avformat_seek_file(input_, stream_index_, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
        return fail(kDecoderSeek, result);
    }
    // No picture of before the jump may come out of the decoder after it.
    avcodec_flush_buffers(decoder_);
    const double target_ms = target_s * 1000.0 * time_scale_.load();
    // handleFrame skips pictures until this target, and present then resets the clock.
    seek_target_ms_.store(target_ms);
    seek_reached_.store(false);
    clock_base_ms_.store(nowMs() - static_cast<int64_t>(std::llround(target_ms)));
    at_end_.store(false);
    return 0;
}

int CVideoDecoder::seek(double record_time_s) {
    if (closed_.load()) {
        return kDecoderClosed;
    }
    // A second request while one is pending is dropped and reports success.
    if (seek_requested_.load()) {
        return 0;
    }
    {
        std::lock_guard lock(seek_mutex_);
        // With an offset of 2.5 s, record time 10 seeks to 12.5 s of video. Negative record times
        // count as 0.
        seek_target_s_ = std::max(0.0, video_offset_s_.load() + std::max(0.0, record_time_s));
        seek_result_ = 0;
    }
    // Without a running thread, the seek runs on the caller's thread.
    if (!thread_running_.load()) {
        return performSeek();
    }
    seek_done_.store(false);
    seek_requested_.store(true);
    // Polls every 5 ms for up to 5 s for run to finish the seek.
    if (!platform::waitForFlag(seek_done_, true, kThreadWait, "video seek",
                               std::chrono::milliseconds(5))) {
        return kDecoderSeek;
    }
    std::lock_guard lock(seek_mutex_);
    return seek_result_;
}

void CVideoDecoder::play(bool no_pacing) {
    if (closed_.load() && !path_.empty()) {
        // A closed decoder opens its file again.
        if (open(path_, mode_) != 0 || !startThread()) {
            return;
        }
    }
    no_pacing_.store(no_pacing);
    // Cleared so that a later pause waits for a fresh acknowledgement.
    pause_acknowledged_.store(false);
    paused_.store(false);
}

void CVideoDecoder::pause() {
    paused_.store(true);
    const auto end = std::chrono::steady_clock::now() + kThreadWait;
    // Returns once the thread has seen the pause or has stopped, or after 5 s with a report.
    while (thread_running_.load() && !pause_acknowledged_.load()) {
        if (std::chrono::steady_clock::now() > end) {
            platform::reportWaitTimeout("video decoder pause", kThreadWait);
            return;
        }
        sleepMs(10);
    }
}

bool CVideoDecoder::waitUntilPaused(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Succeeds at once when closed, or when paused and either acknowledged or the thread has
    // stopped.
    while (!closed_.load() &&
           !(paused_.load() && (pause_acknowledged_.load() || !thread_running_.load()))) {
        if (std::chrono::steady_clock::now() > end) {
            platform::reportWaitTimeout("video decoder to pause",
                                        std::chrono::milliseconds(timeout_ms));
            return false;
        }
        sleepMs(10);
    }
    return true;
}

bool CVideoDecoder::stepTo(double picture_time_ms, int timeout_ms) {
    if (closed_.load() || !thread_running_.load()) {
        return false;
    }
    seek_reached_.store(false);
    // No seek is made: decoding goes on from where it is and skips earlier pictures. The target is
    // in scaled milliseconds, the same scale as picture_ms.
    seek_target_ms_.store(picture_time_ms);
    pause_after_target_.store(true);
    play(no_pacing_.load());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!seek_reached_.load() && thread_running_.load() && !at_end_.load()) {
        if (std::chrono::steady_clock::now() > end) {
            platform::reportWaitTimeout("video step", std::chrono::milliseconds(timeout_ms));
            break;
        }
        sleepMs(5);
    }
    pause_after_target_.store(false);
    pause();
    // False after a timeout or at the end of the stream.
    return seek_reached_.load();
}

bool CVideoDecoder::copyPicture(uint8_t* destination, size_t capacity, double& time_s) const {
    std::lock_guard lock(picture_mutex_);
    // capacity must be at least width x height x 3 bytes.
    if (!have_picture_ || destination == nullptr || capacity < output_.size()) {
        return false;
    }
    std::memcpy(destination, output_.data(), output_.size());
    time_s = picture_time_s_;
    return true;
}

void CVideoDecoder::setTimeScale(double scale) {
    // Scales of 0.01 or less are ignored.
    if (scale > 0.01) {
        time_scale_.store(scale);
    }
}

void CVideoDecoder::setVideoOffset(double seconds) {
    video_offset_s_.store(seconds);
}

void CVideoDecoder::setSegments(std::vector<VideoSegment> segments, bool play_selected_only) {
    // checkSegments reads segments_ on the decoder thread under the same mutex.
    std::lock_guard lock(segment_mutex_);
    segments_ = std::move(segments);
    selected_only_.store(play_selected_only);
}

bool testHardwareMode(int mode, const std::string& probe_path) {
    struct stat status {};
    if (::stat(probe_path.c_str(), &status) != 0) {
        log("Decoder test file '%s' is missing\n", probe_path.c_str());
        return false;
    }
    VideoDecoderEvents events;
    CVideoDecoder decoder(events);
    // Only opens the file in that mode, which creates the device and opens the codec. Nothing is
    // decoded.
    const bool ok = decoder.open(probe_path, mode) == 0;
    decoder.close();
    log("Decoder mode %i (%s): %s\n", mode, decodingModeName(mode), ok ? "ok" : "failed");
    return ok;
}

} // namespace sonavirex::video
