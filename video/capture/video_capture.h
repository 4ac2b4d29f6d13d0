#pragma once

#include "platform/aligned_memory.h"
#include "platform/named_thread.h"
#include "video/capture/camera_source.h"
#include "video/capture/frame_rate_meter.h"
#include "video/capture/video_frame_ring.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sonavirex::video {

// What the capture reports to the session (the main window's messages).
class VideoCaptureEvents {
public:
    virtual ~VideoCaptureEvents() = default;
    // A picture is in the ring (message 4046).
    virtual void newFrame() {}
    // A video error for a message box captioned "Sonavirex->Video Error!" (4051).
    virtual void videoError(const std::string& /*text*/) {}
    // Capture could not start and is off (4047).
    virtual void captureFailed() {}
    // The camera delivers another size than the configured one: it is now the
    // current size, and the calibration for it must be chosen again.
    virtual void captureSizeChanged(int /*width*/, int /*height*/) {}
    // The start/stop thread has ended (4052 with code 1).
    virtual void videoThreadDone() {}
};

// Makes the camera source when capture starts (the V4L2 camera, or the
// synthetic one when none is found).
using CameraSourceFactory = std::function<std::unique_ptr<CameraSource>()>;

// Camera capture: opens the source, runs the capture thread that decodes each
// picture into a preallocated buffer and copies it into the VideoFrameRing,
// sets VideoReady from the fourth picture on, and measures the frame rate.
// Start and stop run one at a time on a short-lived thread (StartVideoThread),
// so that the window thread never blocks on a camera.
class VideoCapture {
public:
    explicit VideoCapture(VideoCaptureEvents& events);
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // What the next start opens.
    void configure(CameraSourceFactory factory, const CaptureRequest& request);

    // Runs startVideo (start) or stopVideo on a new thread ("Start
    // StartVideoThread ..." / "End StartVideoThread ..."), after the previous
    // one has ended, and returns once it has begun.
    void startVideoThread(bool start);
    // Waits (bounded) until the start/stop thread has ended.
    bool waitVideoThread(std::chrono::milliseconds timeout);

    // Opens the configured source and starts the capture thread; true at once
    // when capture already runs. Failures are reported through the events.
    bool startVideo();
    // Stops the capture thread and closes the source; idempotent.
    void stopVideo();

    bool running() const { return running_.load(std::memory_order_acquire); }
    // Set from the fourth picture of a start on; cleared at start and stop.
    bool videoReady() const { return video_ready_.load(std::memory_order_acquire); }
    // The pictures; readers copy the latest out (VideoFrameRing::copyLatest).
    const VideoFrameRing& ring() const { return ring_; }
    // The size and rate the camera delivers (valid while running).
    CaptureFormat format() const;
    // Frames per second over the last complete one-second window.
    double measuredFrameRate() const { return measured_rate_.load(std::memory_order_relaxed); }
    // Pictures the capture thread received since the start (the first three included).
    uint64_t receivedFrames() const { return received_.load(std::memory_order_relaxed); }
    // The open source's image controls, or null. Valid while running.
    CameraControlAccess* controls();

private:
    void captureLoop();
    void onFrame(const uint8_t* bgr, size_t bytes);
    void reportError(const std::string& text);

    VideoCaptureEvents& events_;

    // Start/stop coordination (window thread and the start/stop thread).
    std::mutex control_mutex_;             // guards factory_, request_, source_, the capture thread
    CameraSourceFactory factory_;          // guarded by control_mutex_
    CaptureRequest request_;               // guarded by control_mutex_
    std::unique_ptr<CameraSource> source_; // guarded by control_mutex_; capture thread reads
    platform::NamedThread capture_thread_; // guarded by control_mutex_
    platform::NamedThread start_stop_thread_; // window thread only
    std::atomic<bool> start_stop_begun_{false};
    std::atomic<bool> start_stop_ended_{true};

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> video_ready_{false};
    std::atomic<uint64_t> received_{0};
    std::atomic<double> measured_rate_{0.0};

    mutable std::mutex format_mutex_;
    CaptureFormat format_{}; // guarded by format_mutex_

    // Capture thread only (sized at start, before the thread runs).
    platform::AlignedArray<uint8_t> staging_;
    FrameRateMeter meter_;

    VideoFrameRing ring_;
};

} // namespace sonavirex::video
