/*
 * Decodes the best video stream of a file, or of a bounded member read through member_io_, into
 * packed BGR pictures one at a time in stream order. open() sets up the demuxer and decoder and
 * records the stream's time base, first stamp and frame rate. pictureAt() hands out the last
 * picture at or before a time and keeps one more decoded ahead in next_, so it can tell when the
 * shown one stops being due. decodeNext() reads packets only when the decoder asks for input, and
 * drains the decoder at the end of the input. rewindTo() seeks and drops both pictures; close()
 * frees everything and resets all state, so open() may be called again.
 */
#include "video/decode/sequential_frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <utility>

namespace sonavirex::video {
namespace {

// Turns an FFmpeg error code into its message for the error texts built in open().
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

SequentialFrameReader::~SequentialFrameReader() {
    close();
}

bool SequentialFrameReader::open(const std::string& path, std::string& error, int64_t member_offset,
                                 int64_t member_length) {
    // Closing first lets a reader be reopened without leaking the previous file's contexts or
    // keeping its position.
    close();
    if (member_length >= 0) {
        if (!member_io_.open(path, member_offset, member_length)) {
            error = "the video member of " + path + " cannot be read";
            return false;
        }
        // The context is allocated ahead of opening so its I/O can be replaced by the member
        // reader; AVFMT_FLAG_CUSTOM_IO makes FFmpeg leave that pb to member_io_ when the input is
        // closed.
        input_ = avformat_alloc_context();
        if (input_ == nullptr) {
            error = "no memory for the video";
            return false;
        }
        input_->pb = member_io_.context();
        input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // On failure avformat_open_input frees a context it was given and sets input_ to null, so
    // close() has only the other state left to reset.
    int result = avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        error = "the video " + path + " does not open: " + errorText(result);
        close();
        return false;
    }
    result = avformat_find_stream_info(input_, nullptr);
    if (result < 0) {
        error = "the video " + path + " is not readable: " + errorText(result);
        close();
        return false;
    }
    const AVCodec* codec = nullptr;
    // The stream index and the decoder are checked separately because a found stream may still
    // have no decoder.
    stream_index_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || codec == nullptr) {
        error = "the video " + path + " holds no video stream";
        close();
        return false;
    }
    const AVStream* stream = input_->streams[stream_index_];
    decoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // Any failed allocation or open goes through close(), which accepts the partly built state.
    if (decoder_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
        avcodec_parameters_to_context(decoder_, stream->codecpar) < 0 ||
        avcodec_open2(decoder_, codec, nullptr) < 0) {
        error = "the video " + path + " cannot be decoded";
        close();
        return false;
    }
    // Every picture is converted to this opened size, so a missing size would leave nothing to
    // allocate.
    width_ = decoder_->width;
    height_ = decoder_->height;
    if (width_ <= 0 || height_ <= 0) {
        error = "the video " + path + " has no picture size";
        close();
        return false;
    }
    time_base_ = av_q2d(stream->time_base);
    // Times are relative to the stream's first stamp: with start 1000 and time base 1/1000, a
    // picture stamped 1500 is at 0.5 s.
    stream_start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = av_guess_frame_rate(input_, const_cast<AVStream*>(stream), nullptr);
    // A rate of 0 marks an unknown rate; decodeNext() then gives unstamped pictures time 0.
    frame_rate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    return true;
}

void SequentialFrameReader::close() {
    sws_freeContext(converter_);
    converter_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (input_ != nullptr) {
        avformat_close_input(&input_);
    }
    member_io_.close();
    // Counters and flags return to their initial values so the next open() starts again from the
    // first picture.
    stream_index_ = -1;
    decoded_ = 0;
    draining_ = false;
    ended_ = false;
    have_next_ = false;
    picture_.clear();
    next_.clear();
    picture_time_s_ = -1.0;
    next_time_s_ = -1.0;
}

void SequentialFrameReader::convertInto(std::vector<uint8_t>& target) {
    // Three bytes per pixel at the opened size; a frame of another size or format is scaled into
    // it.
    target.resize(size_t(width_) * size_t(height_) * 3);
    // The cached context is reused while the frame's size and format stay the same, and rebuilt
    // when they change.
    converter_ = sws_getCachedContext(converter_, frame_->width, frame_->height,
                                      static_cast<AVPixelFormat>(frame_->format), width_, height_,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
        return;
    }
    uint8_t* planes[4] = {target.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width_ * 3, 0, 0, 0};
    sws_scale(converter_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
}

bool SequentialFrameReader::decodeNext() {
    // The decoder is asked for a picture first; only when it answers EAGAIN is another packet read
    // and sent.
    while (!ended_) {
        const int received = avcodec_receive_frame(decoder_, frame_);
        if (received == 0) {
            ++decoded_;
            const int64_t stamp = frame_->best_effort_timestamp;
            // Without a stamp the count of decoded pictures gives the time: the third picture at
            // 25 fps is at 2/25 = 0.08 s.
            next_time_s_ = stamp != AV_NOPTS_VALUE
                               ? double(stamp - stream_start_) * time_base_
                               : (frame_rate_ > 0.0 ? double(decoded_ - 1) / frame_rate_ : 0.0);
            convertInto(next_);
            av_frame_unref(frame_);
            have_next_ = true;
            return true;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        // Any other decoder error ends reading as the end of the stream does.
        if (received != AVERROR(EAGAIN)) {
            ended_ = true;
            break;
        }
        // Once the decoder has been sent the end of the input, EAGAIN means nothing more will
        // come.
        if (draining_) {
            ended_ = true;
            break;
        }
        const int read = av_read_frame(input_, packet_);
        if (read < 0) {
            // The null packet switches the decoder to draining, so its buffered pictures still
            // come out at the end of the file.
            draining_ = true;
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        // Packets of other streams are discarded; each packet is unreferenced before the next read
        // reuses it.
        if (packet_->stream_index == stream_index_) {
            avcodec_send_packet(decoder_, packet_);
        }
        av_packet_unref(packet_);
    }
    return false;
}

// With pictures at 0, 0.04 and 0.08 s, pictureAt(0.05) first shows the one at 0, moves to 0.04 and
// stops with 0.08 waiting. The reader only moves forward, so an earlier time keeps the current
// picture.
bool SequentialFrameReader::pictureAt(double t_s) {
    if (!isOpen()) {
        return false;
    }
    // The first call has no picture yet and decodes one.
    if (!have_next_ && picture_.empty() && !decodeNext()) {
        return false;
    }
    // The decoded-ahead picture becomes the shown one while it is due (or
    // while nothing is shown yet: times before the first picture show it).
    while (have_next_ && (picture_.empty() || next_time_s_ <= t_s)) {
        std::swap(picture_, next_);
        picture_time_s_ = next_time_s_;
        have_next_ = false;
        // When this finds no more pictures, have_next_ stays false and the last picture remains
        // shown.
        decodeNext();
    }
    return !picture_.empty();
}

bool SequentialFrameReader::rewindTo(double t_s) {
    if (!isOpen() || time_base_ <= 0.0) {
        return false;
    }
    // The time becomes a stamp in the stream's base: 2 s at 1/90000 with start 0 gives 180000; the
    // backward flag seeks to the key picture at or before it.
    const int64_t target = stream_start_ + int64_t(std::max(0.0, t_s) / time_base_);
    if (av_seek_frame(input_, stream_index_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Flushing drops pictures decoded before the seek, and clearing ended_ allows a rewind after
    // the end of the file.
    avcodec_flush_buffers(decoder_);
    draining_ = false;
    ended_ = false;
    have_next_ = false;
    picture_.clear();
    picture_time_s_ = -1.0;
    next_time_s_ = -1.0;
    return true;
}

} // namespace sonavirex::video
