/*
 * Checks the frame ring that hands the newest captured picture to readers, the frame rate meter,
 * and the frame index pattern that tests use to tell pictures apart. The ring must be allocated
 * for a size before writing, and each write must be exactly width x height x 3 bytes. copyLatest
 * returns the count of stored pictures, or 0 when it copies nothing.
 */
#include "video/capture/frame_rate_meter.h"
#include "video/capture/video_frame_ring.h"
#include "video/common/frame_index_pattern.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
// 64 x 32 x 3 = 6,144 bytes per picture.
constexpr size_t kBytes = kWidth * kHeight * 3;

std::vector<uint8_t> patternFrame(int64_t index) {
    std::vector<uint8_t> frame(kBytes);
    drawFrameIndexPattern(frame.data(), kWidth, kHeight, index);
    return frame;
}

TEST(VideoFrameRing, ReadersGetTheFrameWrittenLast) {
    VideoFrameRing ring;
    ASSERT_TRUE(ring.allocate(kWidth, kHeight));
    std::vector<uint8_t> out(kBytes);
    int width = 0, height = 0;
    // An empty ring copies nothing and returns 0, yet it still reports the allocated size.
    EXPECT_EQ(ring.copyLatest(out.data(), out.size(), width, height), 0u);
    EXPECT_EQ(width, kWidth);
    for (int64_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(ring.write(patternFrame(i).data(), kBytes));
        ASSERT_EQ(ring.copyLatest(out.data(), out.size(), width, height),
                  static_cast<uint64_t>(i + 1));
        EXPECT_EQ(out, patternFrame(i));
        EXPECT_EQ(readFrameIndexPattern(out.data(), kWidth, kHeight), i);
    }
}

TEST(VideoFrameRing, FrameOfAnotherSizeIsDropped) {
    VideoFrameRing ring;
    ASSERT_TRUE(ring.allocate(kWidth, kHeight));
    ASSERT_TRUE(ring.write(patternFrame(7).data(), kBytes));
    std::vector<uint8_t> larger(kBytes * 2, 0xFF);
    // Writes that are too long or too short are both refused and counted as dropped, and picture 7
    // stays the latest.
    EXPECT_FALSE(ring.write(larger.data(), larger.size()));
    EXPECT_FALSE(ring.write(larger.data(), kBytes - 3));
    EXPECT_EQ(ring.droppedCount(), 2u);
    EXPECT_EQ(ring.frameCount(), 1u);
    std::vector<uint8_t> out(kBytes);
    int width = 0, height = 0;
    ring.copyLatest(out.data(), out.size(), width, height);
    EXPECT_EQ(out, patternFrame(7));
}

TEST(VideoFrameRing, SmallDestinationGetsNothing) {
    VideoFrameRing ring;
    ASSERT_TRUE(ring.allocate(kWidth, kHeight));
    ASSERT_TRUE(ring.write(patternFrame(1).data(), kBytes));
    std::vector<uint8_t> out(kBytes - 1, 0);
    int width = 0, height = 0;
    // A destination one byte short gets nothing and a result of 0, not a cut-down picture.
    EXPECT_EQ(ring.copyLatest(out.data(), out.size(), width, height), 0u);
}

TEST(VideoFrameRing, ResizeForgetsFramesAndBadSizesAreRefused) {
    VideoFrameRing ring;
    ASSERT_TRUE(ring.allocate(kWidth, kHeight));
    ASSERT_TRUE(ring.write(patternFrame(1).data(), kBytes));
    // Reallocating for a new size forgets the stored pictures; the new size is 12,288 bytes.
    ASSERT_TRUE(ring.allocate(kWidth * 2, kHeight));
    EXPECT_EQ(ring.frameCount(), 0u);
    EXPECT_EQ(ring.frameBytes(), kBytes * 2);
    EXPECT_FALSE(ring.allocate(0, kHeight));
    EXPECT_FALSE(ring.allocate(-5, 10));
    // 2^20 x 2^20 x 3 bytes is refused like the empty and negative sizes; after a refusal the ring
    // has no buffer, so frameBytes is 0 and writes fail.
    EXPECT_FALSE(ring.allocate(1 << 20, 1 << 20));
    EXPECT_EQ(ring.frameBytes(), 0u);
    EXPECT_FALSE(ring.write(patternFrame(1).data(), kBytes));
}

TEST(FrameRateMeterTest, RateOverOneSecondWindows) {
    FrameRateMeter meter;
    // Ticks in which 10,000,000 make one second, as the window closing at 5,000,000 + 25 x 400,000
    // = 15,000,000 shows.
    int64_t now = 5'000'000;
    meter.reset(now);
    // 25 fps: a frame every 400,000 ticks.
    for (int i = 0; i < 25; ++i) {
        meter.frame(now);
        now += 400'000;
        // The rate stays 0 until the first one-second window closes.
        EXPECT_EQ(meter.rate(), 0.0);
    }
    meter.frame(now); // closes the first window after exactly one second
    EXPECT_NEAR(meter.rate(), 25.0, 1e-9);
    // 10 fps for the next window.
    for (int i = 0; i < 10; ++i) {
        // Ten frames 1,000,000 apart close the second window at 25,000,000 with 10 frames in it.
        now += 1'000'000;
        meter.frame(now);
    }
    EXPECT_NEAR(meter.rate(), 10.0, 1e-9);
}

TEST(FrameIndexPattern, RoundTripAndRejection) {
    for (const int64_t index : {0LL, 1LL, 3LL, 255LL, 4097LL, 65535LL}) {
        // Indexes up to 65535 survive the round trip.
        EXPECT_EQ(readFrameIndexPattern(patternFrame(index).data(), kWidth, kHeight), index);
    }
    std::vector<uint8_t> grey(kBytes, 128);
    // Plain grey reads as -1 at either size, and so does a null buffer.
    EXPECT_EQ(readFrameIndexPattern(grey.data(), kWidth, kHeight), -1);
    EXPECT_EQ(readFrameIndexPattern(grey.data(), 16, 8), -1);
    EXPECT_EQ(readFrameIndexPattern(nullptr, kWidth, kHeight), -1);
}

} // namespace
} // namespace sonavirex::video
