/*
 * Builds the annotated MP4 on a CVideoEncoder with export parameters. open checks the size and
 * rate and opens the encoder. addFrame packs strided pictures to the video width and encodes them,
 * using the frame count as the index. addSound resamples channel 0 by linear interpolation to the
 * export rate and duplicates it into stereo, keeping the phase and the last sample across calls.
 * finish closes the encoder and turns a non-zero code into a message.
 */
#include "tools/cli/analysis_video.h"

#include "video/encode/encoder_tables.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::cli {

bool AnalysisVideo::open(const std::string& path, int width, int height, int frame_rate,
                         std::string& error) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || frame_rate <= 0) {
        error = "the video needs an even picture size and a positive frame rate";
        return false;
    }
    const video::VideoEncoderParams params =
        video::exportEncoderParams(width, height, frame_rate, 1, video::kDefaultExportEncoder, path,
                                   video::kDefaultExportQuality);
    if (const int code = encoder_.open(params); code != 0) {
        error = "cannot write " + path + " (encoder error " + std::to_string(code) + ")";
        return false;
    }
    path_ = path;
    width_ = width;
    height_ = height;
    frame_rate_ = frame_rate;
    frames_ = 0;
    // The packing buffer is sized once, at open, for one picture of the video size.
    packed_.assign(size_t(width) * size_t(height), 0u);
    return true;
}

bool AnalysisVideo::addFrame(const uint32_t* picture, int row_pixels) {
    if (!encoder_.isOpen() || row_pixels < width_) {
        return false;
    }
    const uint32_t* rows = picture;
    // Wider rows are copied row by row into packed_. Rows of exactly the video width are passed on
    // as they are.
    if (row_pixels != width_) {
        for (int y = 0; y < height_; ++y) {
            std::copy_n(picture + size_t(y) * size_t(row_pixels), size_t(width_),
                        packed_.begin() + std::ptrdiff_t(size_t(y) * size_t(width_)));
        }
        rows = packed_.data();
    }
    // The frame count serves as the frame index, so frame n sits at time n / frame_rate.
    if (encoder_.encodeFrame(reinterpret_cast<const uint8_t*>(rows), frames_) != 0) {
        return false;
    }
    ++frames_;
    return true;
}

void AnalysisVideo::addSound(const int32_t* samples, size_t frames, int channels, int rate_hz) {
    if (!encoder_.isOpen() || frames == 0 || channels <= 0 || rate_hz <= 0) {
        return;
    }
    // step is the number of input frames per output sample: 24,000 Hz into a 48,000 Hz export
    // gives 0.5, which means two output samples per input frame.
    const double step = double(rate_hz) / video::kExportAudioSampleRate;
    stereo_.clear();
    for (size_t f = 0; f < frames; ++f) {
        // Dividing by 65,536 takes 24-bit audio held in the top bits of an int32 down to the
        // 16-bit range.
        const float value = float(samples[f * size_t(channels)]) / 65536.0f;
        // The very first input frame only primes last_, since interpolation needs two points.
        if (!have_last_) {
            last_ = value;
            have_last_ = true;
            continue;
        }
        // Output samples between the kept frame (position 0) and this one (1).
        while (phase_ < 1.0) {
            const float mixed = last_ + float(phase_) * (value - last_);
            const auto sample = int16_t(std::clamp(std::lround(mixed), -32768L, 32767L));
            stereo_.push_back(sample);
            stereo_.push_back(sample);
            phase_ += step;
        }
        // Measuring phase_ from the new last_ carries the fraction into the next call, so the
        // output has no break at buffer boundaries.
        phase_ -= 1.0;
        last_ = value;
    }
    if (!stereo_.empty()) {
        // The buffer holds two samples per stereo frame, so half its size is the frame count.
        encoder_.encodeAudio(stereo_.data(), int(stereo_.size() / 2));
    }
}

bool AnalysisVideo::addStereo(const int16_t* stereo, int frames) {
    // False when the video is not open or the encoder rejects the samples.
    return encoder_.isOpen() && encoder_.encodeAudio(stereo, frames) == 0;
}

bool AnalysisVideo::finish(std::string& error) {
    if (!encoder_.isOpen()) {
        error = "the video is not open";
        return false;
    }
    const int code = encoder_.close();
    if (code != 0) {
        error = "writing " + path_ + " failed (encoder error " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

} // namespace sonavirex::cli
