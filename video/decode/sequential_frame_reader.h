#pragma once

// Reads a project's video front to back for the re-analysis: each call asks
// for the picture shown at a later time, and the reader decodes forward until
// the next picture would be later than that. No thread, no pacing, no seeks:
// the analysis walks the record in order, so decoding in order is the fastest
// way through. The pictures are packed B, G, R rows at the stream's size.

#include "video/decode/bounded_member_io.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace sonavirex::video {

class SequentialFrameReader {
public:
    SequentialFrameReader() = default;
    ~SequentialFrameReader();
    SequentialFrameReader(const SequentialFrameReader&) = delete;
    SequentialFrameReader& operator=(const SequentialFrameReader&) = delete;

    // A file (member_length < 0) or the member [member_offset, member_offset +
    // member_length) of a container. False with the reason in error.
    bool open(const std::string& path, std::string& error, int64_t member_offset = 0,
              int64_t member_length = -1);
    void close();
    bool isOpen() const { return decoder_ != nullptr; }

    // The picture shown at video time t_s: the last one whose time is at or
    // before t_s (the first picture for times before it). False when there is
    // no picture at all; after the last picture it stays on that one.
    bool pictureAt(double t_s);
    // Goes back (or far ahead) to the key picture at or before t_s, so the
    // next pictureAt() decodes forward from there instead of from where the
    // reader stands. False when the file cannot seek (the reader is then
    // where it was).
    bool rewindTo(double t_s);

    const uint8_t* bgr() const { return picture_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    double frameRate() const { return frame_rate_; }
    double pictureTime_s() const { return picture_time_s_; }

private:
    // Decodes the next picture into next_; false at the end or on an error.
    bool decodeNext();
    void convertInto(std::vector<uint8_t>& target);

    BoundedMemberIo member_io_;
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* converter_ = nullptr;
    int stream_index_ = -1;
    double time_base_ = 0.0;
    int64_t stream_start_ = 0;
    int width_ = 0;
    int height_ = 0;
    double frame_rate_ = 0.0;
    int64_t decoded_ = 0;
    bool draining_ = false;
    bool ended_ = false;

    std::vector<uint8_t> picture_; // the picture handed out
    double picture_time_s_ = -1.0;
    std::vector<uint8_t> next_; // the picture decoded ahead
    double next_time_s_ = -1.0;
    bool have_next_ = false;
};

} // namespace sonavirex::video
