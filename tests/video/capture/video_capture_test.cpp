/*
 * Drives the capture thread with pattern, gated, lavfi and file sources. It checks when video
 * becomes ready, what lands in the frame ring, the measured rate, format fallback and failure
 * reports. RecordingEvents collects the callbacks from the capture thread, and configure, which
 * takes a source factory and a request, must come before startVideo or startVideoThread. Pictures
 * carry their index, so the slot read from the ring can be tied to the exact picture the source
 * made. The first three pictures a capture receives never reach the ring, and several checks
 * depend on that.
 */
#include "platform/bounded_wait.h"
#include "support/eventually.h"
#include "video/capture/camera_error_texts.h"
#include "video/capture/camera_selection.h"
#include "video/capture/lavf_camera_source.h"
#include "video/capture/pattern_camera_source.h"
#include "video/capture/video_capture.h"
#include "video/common/frame_index_pattern.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

using namespace std::chrono_literals;

// Polls a condition for at most the time-out (the tests never assert a time).
using test::eventually;

// A paced source never delivers faster than its rate, so the meter must not
// read much above it; on a loaded machine pictures only come late, so the
// lower bound is loose.
void expectRateOfAPacedSource(double measured, double source_fps) {
    EXPECT_LE(measured, source_fps * 1.2);
    EXPECT_GE(measured, source_fps * 0.5);
}

// Callbacks come from the capture thread while the test reads them, so the counters are atomic and
// the error texts are guarded by the mutex.
class RecordingEvents final : public VideoCaptureEvents {
public:
    void newFrame() override { ++frames; }
    void videoError(const std::string& text) override {
        std::lock_guard lock(mutex);
        errors.push_back(text);
    }
    void captureFailed() override { ++failed; }
    void captureSizeChanged(int width, int height) override {
        changed_width = width;
        changed_height = height;
    }
    void videoThreadDone() override { ++thread_done; }

    std::mutex mutex;
    std::vector<std::string> errors;
    std::atomic<int> frames{0};
    std::atomic<int> failed{0};
    std::atomic<int> thread_done{0};
    std::atomic<int> changed_width{0};
    std::atomic<int> changed_height{0};
};

// The pattern camera, handing out a picture only when the test allows one.
class GatedPatternSource final : public CameraSource {
public:
    // Keeps a reference to the test's counter, which must outlive the source; raising it lets more
    // pictures through.
    explicit GatedPatternSource(std::atomic<int>& allowed) : allowed_(allowed) {}
    std::string description() const override { return "gated pattern"; }
    bool open(const CaptureRequest& request, CaptureFormat& format,
              CameraOpenError& error) override {
        return pattern_.open(request, format, error);
    }
    FrameRead readFrame(uint8_t* bgr, size_t bytes) override {
        // Returning Again after a short sleep lets the capture loop keep polling without spinning
        // hard and without a picture being received.
        if (delivered_ >= allowed_.load()) {
            std::this_thread::sleep_for(1ms);
            return FrameRead::Again;
        }
        ++delivered_;
        // delivered_ counts pictures handed over, so the nth picture delivered carries pattern
        // index n - 1.
        return pattern_.readFrame(bgr, bytes);
    }
    void close() override { pattern_.close(); }

private:
    PatternCameraSource pattern_;
    std::atomic<int>& allowed_;
    int delivered_ = 0;
};

CaptureRequest smallRequest(int width = 320, int height = 240, int rate = 30) {
    CaptureRequest request;
    request.width = width;
    request.height = height;
    request.frame_rate = rate;
    return request;
}

// Copies the newest ring picture; counter gets copyLatest's result, the number of pictures written
// so far, or 0 if none.
std::vector<uint8_t> latest(const VideoCapture& capture, uint64_t& counter) {
    std::vector<uint8_t> frame(capture.ring().frameBytes());
    int width = 0, height = 0;
    counter = capture.ring().copyLatest(frame.data(), frame.size(), width, height);
    return frame;
}

TEST(VideoCaptureThread, VideoReadyAtTheFourthPictureWhichIsTheFirstInTheRing) {
    RecordingEvents events;
    VideoCapture capture(events);
    // Three pictures allowed: all are received, but as the first three none reaches the ring or
    // raises newFrame.
    std::atomic<int> allowed{3};
    capture.configure([&] { return std::make_unique<GatedPatternSource>(allowed); },
                      smallRequest());
    ASSERT_TRUE(capture.startVideo());
    ASSERT_TRUE(eventually([&] { return capture.receivedFrames() == 3; }));
    // A short pause so that a picture stored by mistake would have time to show in the checks
    // below.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(capture.videoReady());
    EXPECT_EQ(capture.ring().frameCount(), 0u);
    EXPECT_EQ(events.frames.load(), 0);

    // The fourth picture, index 3, is the first one stored, so counter is 1 and the slot equals
    // pattern 3.
    allowed = 4;
    ASSERT_TRUE(eventually([&] { return capture.videoReady(); }));
    uint64_t counter = 0;
    const std::vector<uint8_t> slot = latest(capture, counter);
    EXPECT_EQ(counter, 1u);
    std::vector<uint8_t> expected(slot.size());
    drawFrameIndexPattern(expected.data(), 320, 240, 3);
    EXPECT_EQ(slot, expected);
    EXPECT_EQ(events.frames.load(), 1);

    capture.stopVideo();
    EXPECT_FALSE(capture.videoReady());
    EXPECT_FALSE(capture.running());
    capture.stopVideo(); // idempotent
}

TEST(VideoCaptureThread, PatternCameraThroughTheStartStopThread) {
    RecordingEvents events;
    VideoCapture capture(events);
    capture.configure([] { return std::make_unique<PatternCameraSource>(); },
                      smallRequest(160, 120, 40));
    // true starts capture on its own thread and false stops it; each run reports videoThreadDone
    // once, so the count goes to 1 and then 2.
    capture.startVideoThread(true);
    ASSERT_TRUE(capture.waitVideoThread(10s));
    EXPECT_EQ(events.thread_done.load(), 1);
    ASSERT_TRUE(capture.running());
    ASSERT_TRUE(eventually([&] { return capture.measuredFrameRate() > 0.0; }));
    expectRateOfAPacedSource(capture.measuredFrameRate(), 40.0);
    // Still zero because captureSizeChanged never fired: the 160x120 request was met as asked.
    EXPECT_EQ(events.changed_width.load(), 0);

    capture.startVideoThread(false);
    ASSERT_TRUE(capture.waitVideoThread(10s));
    EXPECT_FALSE(capture.running());
    EXPECT_FALSE(capture.videoReady());
    // Every picture after the first three reached the ring, and the slot
    // written last is the picture received last.
    uint64_t counter = 0;
    const std::vector<uint8_t> slot = latest(capture, counter);
    // With 100 pictures received, counter is 97 and the slot shows index 99, the last one
    // received, counting from 0.
    EXPECT_EQ(counter + 3, capture.receivedFrames());
    EXPECT_EQ(readFrameIndexPattern(slot.data(), 160, 120),
              static_cast<int64_t>(capture.receivedFrames() - 1));
    EXPECT_EQ(events.thread_done.load(), 2);
}

TEST(VideoCaptureThread, LavfiTestSourceThroughTheCaptureThread) {
    RecordingEvents events;
    VideoCapture capture(events);
    const auto request = smallRequest(320, 240, 25);
    // The lavfi source takes its size and rate from the request, so the format is exactly 320x240
    // at 25.
    capture.configure(
        [] { return std::make_unique<LavfCameraSource>(LavfCameraSource::Kind::Lavfi, "testsrc"); },
        request);
    ASSERT_TRUE(capture.startVideo());
    EXPECT_EQ(capture.format().width, 320);
    EXPECT_EQ(capture.format().height, 240);
    EXPECT_EQ(capture.format().frame_rate, 25);
    ASSERT_TRUE(eventually([&] { return capture.measuredFrameRate() > 0.0; }));
    expectRateOfAPacedSource(capture.measuredFrameRate(), 25.0);
    capture.stopVideo();
    uint64_t counter = 0;
    const std::vector<uint8_t> slot = latest(capture, counter);
    const uint64_t last = capture.receivedFrames() - 1;
    // The ring holds only pictures from index 3 on, so a smaller last would mean the slot holds no
    // stored picture.
    ASSERT_GE(last, 3u);

    // The same source, opened again, generates the same pictures: the slot is
    // exactly picture number `last`.
    LavfCameraSource again(LavfCameraSource::Kind::Lavfi, "testsrc");
    CaptureFormat format;
    CameraOpenError error;
    ASSERT_TRUE(again.open(request, format, error));
    std::vector<uint8_t> picture(slot.size());
    // Reads pictures 0 to last inclusive, waiting through Again, so the buffer ends on the slot's
    // picture number; the comparison depends on testsrc giving identical output on every open.
    for (uint64_t i = 0; i <= last; ++i) {
        FrameRead read;
        do {
            read = again.readFrame(picture.data(), picture.size());
        } while (read == FrameRead::Again);
        ASSERT_EQ(read, FrameRead::Frame);
    }
    EXPECT_EQ(picture, slot);
}

TEST(VideoCaptureThread, FallbackSizeBecomesCurrent) {
    RecordingEvents events;
    VideoCapture capture(events);
    CameraModeTable table;
    loadBuiltInCameraModes(table);
    // 1600x1200 is index 3 of the built-in size list, with 640x480 before it and 1920x1080 after
    // it, so only 640x480 can be the fallback.
    CaptureRequest request = smallRequest(1600, 1200, 15);
    request.sizes = buildCaptureSizeList(table);
    // A camera without 1600x1200: the format choice falls back to 640x480.
    capture.configure(
        [] {
            return std::make_unique<PatternCameraSource>(
                std::vector<CameraCapability>{{640, 480, 333'333}, {1920, 1080, 333'333}});
        },
        request);
    ASSERT_TRUE(capture.startVideo());
    EXPECT_EQ(capture.format().width, 640);
    EXPECT_EQ(capture.format().height, 480);
    // The fallback size is reported through captureSizeChanged, and the ring is allocated for it:
    // 640 x 480 x 3 = 921,600 bytes.
    EXPECT_EQ(events.changed_width.load(), 640);
    EXPECT_EQ(events.changed_height.load(), 480);
    EXPECT_EQ(capture.ring().frameBytes(), 640u * 480 * 3);
    ASSERT_TRUE(eventually([&] { return capture.videoReady(); }));
    capture.stopVideo();
}

TEST(VideoCaptureThread, FailuresAreReportedAndCaptureStaysOff) {
    struct Case {
        const char* name;
        CameraSourceFactory factory;
        const char* text;
    };
    // Each case fails at a different step: opening a file, opening a device, choosing a format, or
    // a factory that returns no source. For the format, 640x480 is first in the list, so no
    // fallback exists and 1920x1080 is never tried.
    const std::vector<Case> cases = {
        {"missing file",
         [] {
             return std::make_unique<LavfCameraSource>(LavfCameraSource::Kind::File,
                                                       "/nonexistent/clip.avi");
         },
         "Sonavirex Camera not connected!"},
        {"missing device",
         [] {
             return std::make_unique<LavfCameraSource>(LavfCameraSource::Kind::V4l2,
                                                       "/nonexistent/video0");
         },
         "Sonavirex Camera not connected!"},
        {"no format",
         [] {
             return std::make_unique<PatternCameraSource>(
                 std::vector<CameraCapability>{{1920, 1080, 333'333}});
         },
         "Video format error"},
        {"no source", [] { return std::unique_ptr<CameraSource>(); }, "Camera not found"},
    };
    for (const Case& c : cases) {
        RecordingEvents events;
        VideoCapture capture(events);
        CaptureRequest request = smallRequest(640, 480, 30);
        CameraModeTable table;
        loadBuiltInCameraModes(table);
        request.sizes = buildCaptureSizeList(table);
        capture.configure(c.factory, request);
        EXPECT_FALSE(capture.startVideo()) << c.name;
        EXPECT_FALSE(capture.running()) << c.name;
        EXPECT_EQ(events.failed.load(), 1) << c.name;
        ASSERT_EQ(events.errors.size(), 1u) << c.name;
        // rfind starting at position 0 can only match at the start, so this checks a prefix and
        // lets the texts carry more detail after it.
        EXPECT_EQ(events.errors[0].rfind(c.text, 0), 0u) << c.name << ": " << events.errors[0];
    }
}

// makeCameraSource picks either a synthetic source or a listed device, and fills current with the
// matched camera's record.
TEST(CameraSelection, SyntheticCameraWhenNoCameraIsFound) {
    CameraModeTable table;
    loadBuiltInCameraModes(table);
    CameraRecord current;
    // The listed webcam is not chosen here, and the requested synthetic pattern source is made
    // instead.
    auto source = makeCameraSource({{"/dev/video0", "Webcam (VID_0C45&PID_6A10)"}}, table, "",
                                   {SyntheticCamera::Kind::Pattern, ""}, current);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->description(), "pattern");
    source = makeCameraSource({}, table, "", {SyntheticCamera::Kind::Lavfi, "smptebars"}, current);
    EXPECT_EQ(source->description(), "lavfi smptebars");

    // Both records are marked, so the mirror check passes whichever of them is copied into
    // current.
    table.slots[9].mirror = 1; // the 800x600 record of PID_9530
    table.slots[8].mirror = 1;
    // With the default synthetic setting and a device that matches the table, a v4l2 source for
    // that node is made.
    source = makeCameraSource({{"/dev/video2", "Cam (VID_05A3&PID_9530) /dev/video2"}}, table, "",
                              {}, current);
    EXPECT_EQ(source->description(), "v4l2 /dev/video2");
    EXPECT_EQ(current.identityText(), "VID_05A3&PID_9530");
    EXPECT_EQ(current.mirror, 1);
}

} // namespace
} // namespace sonavirex::video
