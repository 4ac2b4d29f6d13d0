/*
 * Checks that the video encode thread stamps each stored picture with a frame index taken from a
 * fake audio clock that the test moves by hand. It also checks that the thread repeats a picture
 * when the camera delivers fewer pictures than the recording rate, and leaves gaps when the clock
 * jumps ahead. Finally it checks that an encoder write failure is reported once through the
 * fifo-full event. Each test waits with eventually until lastEncodedIndex reaches the index it
 * expects, closes the encoder, then decodes the file with decodeAll and compares each picture's
 * pts and drawn index pattern.
 */
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "video/common/frame_index_pattern.h"
#include "video/encode/encode_video_thread.h"
#include "video/encode/encoder_error_codes.h"
#include "video/support/decode_all.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Because the origin is not zero, the pts checks pass only when indices are measured from
// recordStartTicks and not from the raw clock.
constexpr int64_t kOrigin = 123'456'789; // the audio clock when recording began

using test::eventually;

// The audio side, moved by the test.
class FakeRecordingClock final : public RecordingClock {
public:
    // These getters read atomics because the encode thread polls them while the test thread
    // changes them.
    bool acquisitionRunning() const override { return running.load(); }
    int64_t audioClockTicks() const override { return position.load(); }
    bool recording() const override { return recording_on.load(); }
    int64_t recordStartTicks() const override { return kOrigin; }

    // The first tick at which frame index n of a rate has begun.
    void moveToFrame(int64_t n, int rate) {
        // The clock runs at 10,000,000 ticks per second, and this rounds up to the first tick of
        // frame n: for n = 1 at 30 fps, (10,000,000 + 29) / 30 = 333,334, which the FrameIndexAt
        // table maps to index 1, while 333,333 is still index 0.
        position = kOrigin + (n * 10'000'000 + rate - 1) / rate;
    }

    std::atomic<bool> running{true};
    std::atomic<bool> recording_on{true};
    std::atomic<int64_t> position{kOrigin};
};

class CountingEvents final : public RecordingEncoderEvents {
public:
    // The encode thread raises this event, so the count is atomic for the test thread to read.
    void videoFifoFull() override { ++fifo_full; }
    std::atomic<int> fifo_full{0};
};

// Builds a 160 × 120 frame at 3 bytes per pixel (57,600 bytes) with the index drawn in it, so that
// a decoded picture can be traced back to the write that produced it.
void writePattern(VideoFrameRing& ring, int64_t index) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3);
    drawFrameIndexPattern(frame.data(), kWidth, kHeight, index);
    ring.write(frame.data(), frame.size());
}

class RecordingClockTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocate(kWidth, kHeight));
        path = folder.file("~~0000BEEF.AVI");
        ASSERT_EQ(encoder.open(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx264", path, 2)),
                  0);
    }

    test::TempFolder folder;
    std::string path;
    VideoFrameRing ring;
    CVideoEncoder encoder;
    FakeRecordingClock clock;
    CountingEvents events;
};

// frameIndexAt rounds (clock − origin) × rate / 10,000,000 down. A clock before the origin, or a
// rate of 0, gives −1. The last row, 86.4 million seconds of ticks at 30 fps, expects
// 2,592,000,000.
TEST(FrameIndexAt, FloorOfTheFramesSinceTheOrigin) {
    const struct {
        int64_t clock, origin;
        int rate;
        int64_t index;
    } cases[] = {{0, 0, 30, 0},           {333'333, 0, 30, 0},
                 {333'334, 0, 30, 1},     {10'000'000, 0, 30, 30},
                 {10'000'000, 0, 15, 15}, {5, 10, 30, -1},
                 {100, 100, 0, -1},       {864'000'000'000'000LL, 0, 30, 2'592'000'000LL}};
    for (const auto& c : cases) {
        EXPECT_EQ(frameIndexAt(c.clock, c.origin, c.rate), c.index) << c.clock;
    }
}

// A 15 fps camera recorded at 30 fps: every picture is stored twice, and the
// first stored frame is record time 0.
TEST_F(RecordingClockTest, SlowCameraPicturesAreRepeated) {
    EncodeVideoThread thread(encoder, ring, clock, events);
    // With recording off before the thread starts, the thread has nothing it may store.
    clock.recording_on = false;
    ASSERT_TRUE(thread.start());
    // Nothing is stored while the recording is off, however the clock moves.
    writePattern(ring, 99);
    clock.moveToFrame(5, 30);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(thread.encodedFrames(), 0);

    constexpr int kFrames = 12;
    // The clock goes back to the origin before recording turns on, so the first stored frame gets
    // index 0.
    clock.position = kOrigin;
    for (int n = 0; n < kFrames; ++n) {
        // A picture arrives only on even n, so each picture must be encoded at two indices:
        // picture n/2 at n and again at n + 1.
        if (n % 2 == 0) {
            writePattern(ring, n / 2); // the camera's picture arrives first
        }
        clock.moveToFrame(n, 30);
        // The clock is moved before recording is switched on. At n = 0 the thread therefore first
        // sees the recording at the origin.
        clock.recording_on = true;
        // Waiting for each index before moving the clock again keeps the encoded sequence
        // deterministic.
        ASSERT_TRUE(eventually([&] { return thread.lastEncodedIndex() == n; })) << n;
    }
    thread.stop();
    ASSERT_EQ(encoder.close(), 0);
    // An encoder that keeps up never raises the fifo report.
    EXPECT_EQ(events.fifo_full.load(), 0);

    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_EQ(file.pictures.size(), static_cast<size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        // The pts values count frames at the encoder's rate, so pts n must hold picture n/2.
        EXPECT_EQ(file.pictures[n].pts, n);
        EXPECT_EQ(readFrameIndexPattern(file.pictures[n].bgr.data(), kWidth, kHeight), n / 2) << n;
    }
}

// An encoder that falls behind the clock leaves gaps: each picture keeps the
// time it was taken at.
TEST_F(RecordingClockTest, SlowEncoderLeavesGaps) {
    EncodeVideoThread thread(encoder, ring, clock, events);
    ASSERT_TRUE(thread.start());
    // The clock skips indices 1–2, 4–5 and 8–10. The file must hold only these five pictures, each
    // with its own index as pts.
    const int64_t stamps[] = {0, 3, 6, 7, 11};
    for (const int64_t n : stamps) {
        writePattern(ring, n);
        clock.moveToFrame(n, 30);
        ASSERT_TRUE(eventually([&] { return thread.lastEncodedIndex() == n; })) << n;
    }
    thread.stop();
    ASSERT_EQ(encoder.close(), 0);
    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_EQ(file.pictures.size(), std::size(stamps));
    for (size_t i = 0; i < std::size(stamps); ++i) {
        EXPECT_EQ(file.pictures[i].pts, stamps[i]);
        EXPECT_EQ(readFrameIndexPattern(file.pictures[i].bgr.data(), kWidth, kHeight), stamps[i]);
    }
}

TEST_F(RecordingClockTest, EncoderFailureRaisesTheFifoReportOnce) {
    encoder.close();
    const std::string full = folder.file("full.AVI");
    // Writes through a link to /dev/full fail with no space left, while the path still ends in
    // .AVI.
    std::filesystem::create_symlink("/dev/full", full);
    ASSERT_EQ(encoder.open(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx264", full, 0)), 0);
    EncodeVideoThread thread(encoder, ring, clock, events);
    ASSERT_TRUE(thread.start());
    // Pictures are written until the encoder records an error, capped at 400.
    for (int n = 0; n < 400 && encoder.error() == 0; ++n) {
        writePattern(ring, n);
        clock.moveToFrame(n, 30);
        ASSERT_TRUE(eventually([&] { return thread.lastEncodedIndex() == n; })) << n;
    }
    ASSERT_TRUE(eventually([&] { return events.fifo_full.load() == 1; }));
    // The clock jumps well past the failure so the thread keeps running, yet the count must stay
    // at 1.
    clock.moveToFrame(500, 30);
    std::this_thread::sleep_for(20ms);
    thread.stop();
    EXPECT_EQ(events.fifo_full.load(), 1);
    // close hands back the packet-write error that the failure left behind.
    EXPECT_EQ(encoder.close(), kEncoderVideoPacketWrite);
}

} // namespace
} // namespace sonavirex::video
