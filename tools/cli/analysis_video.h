#pragma once

// The annotated video of a re-analysis: one picture per frame of the
// project's frame rate, and the record's sound (its first microphone, taken
// to the export's 48 kHz stereo by linear interpolation) beside it. The
// caller hands pictures in time order; a frame takes the picture composed
// for its time.

#include "video/encode/cvideo_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::cli {

class AnalysisVideo {
public:
    // Width and height even, frame_rate > 0. False with the reason.
    bool open(const std::string& path, int width, int height, int frame_rate, std::string& error);

    // Video time of the next frame to encode, from the start of the video.
    double nextFrameTime_s() const { return double(frames_) / frame_rate_; }
    // Encodes the top-left width x height of a picture whose rows hold
    // row_pixels 32-bit pixels (at least width) as the next frame. Pictures
    // of odd size are one column or row larger than the video.
    bool addFrame(const uint32_t* picture, int row_pixels);

    // Interleaved samples (frames x channels, 24-bit in the top bits) at
    // rate_hz; channel 0 is heard.
    void addSound(const int32_t* samples, size_t frames, int channels, int rate_hz);

    // Interleaved stereo 16-bit frames at the export's 48 kHz, as they are.
    // False once the encoder failed.
    bool addStereo(const int16_t* stereo, int frames);

    // Trailer; false with the reason when anything failed.
    bool finish(std::string& error);

    const std::string& path() const { return path_; }
    int64_t frames() const { return frames_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    video::CVideoEncoder encoder_;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    int frame_rate_ = 0;
    int64_t frames_ = 0;
    // The resampler: the input position of the next output sample, in input
    // frames from the last input frame kept.
    double phase_ = 0.0;
    float last_ = 0.0f;
    bool have_last_ = false;
    std::vector<int16_t> stereo_;
    // The picture's rows packed to the video's width, when they are wider.
    std::vector<uint32_t> packed_;
};

} // namespace sonavirex::cli
