#pragma once

// The annotated video of a live run: the overlay picture at the camera's
// frame rate on the run's own clock. Frame k shows the picture composed last
// before k / rate seconds; frames the loop was too late for repeat that
// picture, so the video lasts exactly as long as the run. Frames before the
// first picture are black.

#include "video/encode/cvideo_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::cli {

class AnnotatedVideo {
public:
    // The default export encoder, the container from the file name (".mp4",
    // ".avi"), video only. Width and height must be even (4:2:0 pictures).
    // False with the reason in error.
    bool open(const std::string& path, int width, int height, int frame_rate, std::string& error);

    // Writes the frames due before elapsed_s, then takes picture (width x
    // height 32-bit pixels, B, G, R, A bytes; null: keep the last one) for
    // the frames after. False once the encoder failed (the error is sticky).
    bool advanceTo(double elapsed_s, const uint32_t* picture);

    // Writes the frames due up to elapsed_s, then the trailer. False with the
    // reason in error when any frame or the trailer failed.
    bool finish(double elapsed_s, std::string& error);

    bool isOpen() const { return encoder_.isOpen(); }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }
    int64_t frames() const { return frames_; }
    const std::string& path() const { return path_; }

private:
    video::CVideoEncoder encoder_;
    std::string path_;
    std::vector<uint32_t> last_; // the picture of the last frame written
    int width_ = 0;
    int height_ = 0;
    int frame_rate_ = 0;
    int64_t frames_ = 0;
};

} // namespace sonavirex::cli
