/*
 * Test support for decoder tests: it builds pattern-camera clips once per process and records what
 * a CVideoDecoder posts. patternClip writes frames whose drawn index equals their timestamp.
 * PictureLog is passed to the decoder as its event sink and must then be attached to that same
 * decoder, because newPicture pulls each picture back through copyPicture. Its lists share one
 * mutex because the decoder's thread posts while the test thread reads copies.
 */
#pragma once

#include "support/eventually.h"
#include "video/common/frame_index_pattern.h"
#include "video/decode/cvideo_decoder.h"
#include "video/encode/cvideo_encoder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::video::test_support {

using namespace std::chrono_literals;

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;

// A clip of the pattern camera written by our own recording encoder, made
// once per process in the test's own folder.
inline std::string patternClip(const std::string& name, int frames, int frame_rate) {
    // Needs SONAVIREX_TEST_ROOT to be set. An existing file of that name is reused as it is,
    // without checking its frame count or rate.
    const std::string path = std::string(std::getenv("SONAVIREX_TEST_ROOT")) + "/" + name;
    if (std::filesystem::exists(path)) {
        return path;
    }
    CVideoEncoder encoder;
    EXPECT_EQ(
        encoder.open(recordingEncoderParams(kWidth, kHeight, frame_rate, 1, "libx264", path, 2)),
        0);
    // One BGR picture at three bytes per pixel: 160 * 120 * 3 = 57600 bytes, reused for every
    // frame.
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < frames; ++i) {
        drawFrameIndexPattern(picture.data(), kWidth, kHeight, i);
        // The timestamp is the frame index, so picture i is stamped i / frame_rate seconds.
        EXPECT_EQ(encoder.encodeFrame(picture.data(), i), 0);
    }
    EXPECT_EQ(encoder.close(), 0);
    return path;
}

using test::eventually;

// Records every posted picture: the index drawn in it and its time.
class PictureLog final : public VideoDecoderEvents {
public:
    struct Shown {
        int64_t index;
        double time_s;
    };

    void attach(CVideoDecoder* decoder) { decoder_ = decoder; }

    // Pictures that arrive before attach, or that cannot be copied, are dropped and never appear
    // in shown().
    void newPicture() override {
        std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
        double time_s = -1.0;
        if (decoder_ == nullptr || !decoder_->copyPicture(picture.data(), picture.size(), time_s)) {
            return;
        }
        std::lock_guard lock(mutex_);
        shown_.push_back({readFrameIndexPattern(picture.data(), kWidth, kHeight), time_s});
    }
    void segmentEnd(int64_t next_start_ms) override {
        std::lock_guard lock(mutex_);
        segment_ends_.push_back(next_start_ms);
    }

    // Returns a copy, so the test can inspect it while the decoder thread keeps appending.
    std::vector<Shown> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<int64_t> segmentEnds() {
        std::lock_guard lock(mutex_);
        return segment_ends_;
    }
    size_t shownCount() {
        std::lock_guard lock(mutex_);
        return shown_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        shown_.clear();
        segment_ends_.clear();
    }

private:
    CVideoDecoder* decoder_ = nullptr;
    std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<int64_t> segment_ends_;
};

} // namespace sonavirex::video::test_support
