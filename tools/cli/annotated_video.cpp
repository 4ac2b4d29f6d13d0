/*
 * Turns pictures that arrive at irregular times into a video-only file with a fixed frame rate.
 * open sets up the encoder and fills the held picture; advanceTo encodes every frame whose time
 * has passed using the held picture, then takes the new one; finish writes the remaining frames
 * and closes the encoder. frames_ is both the count written and the index of the next frame, so
 * frames go out numbered 0, 1, 2 without gaps.
 */
#include "tools/cli/annotated_video.h"

#include "video/encode/encoder_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::cli {

bool AnnotatedVideo::open(const std::string& path, int width, int height, int frame_rate,
                          std::string& error) {
    // Checked before the encoder is touched, so a refused size leaves the object closed.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || frame_rate <= 0) {
        error = "the video needs an even picture size and a positive frame rate";
        return false;
    }
    video::VideoEncoderParams params =
        video::exportEncoderParams(width, height, frame_rate, 1, video::kDefaultExportEncoder, path,
                                   video::kDefaultExportQuality);
    // The headless tool has no listening output to put beside the picture.
    params.streams = video::kVideoStream;
    if (const int code = encoder_.open(params); code != 0) {
        error = "cannot write " + path + " (encoder error " + std::to_string(code) + ")";
        return false;
    }
    path_ = path;
    width_ = width;
    height_ = height;
    frame_rate_ = frame_rate;
    frames_ = 0;
    // Every pixel is 0xFF000000, the held picture that frames before the first advanceTo picture
    // repeat.
    last_.assign(size_t(width) * size_t(height), 0xFF000000u);
    return true;
}

bool AnnotatedVideo::advanceTo(double elapsed_s, const uint32_t* picture) {
    if (!encoder_.isOpen() || encoder_.error() != 0) {
        return false;
    }
    // The frames due now belong to times before this picture was composed.
    const int64_t due = int64_t(std::floor(std::max(0.0, elapsed_s) * frame_rate_));
    while (frames_ < due) {
        // On a failure frames_ stays at the frame that failed.
        if (encoder_.encodeFrame(reinterpret_cast<const uint8_t*>(last_.data()), frames_) != 0) {
            return false;
        }
        ++frames_;
    }
    // Copies width times height pixels, so picture must hold at least that many.
    if (picture != nullptr) {
        std::memcpy(last_.data(), picture, last_.size() * sizeof(uint32_t));
    }
    return true;
}

bool AnnotatedVideo::finish(double elapsed_s, std::string& error) {
    if (!encoder_.isOpen()) {
        error = "the video is not open";
        return false;
    }
    // Writes the last frames with the held picture; the result of close decides success.
    advanceTo(elapsed_s, nullptr);
    const int code = encoder_.close();
    if (code != 0) {
        error = "writing " + path_ + " failed (encoder error " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

} // namespace sonavirex::cli
