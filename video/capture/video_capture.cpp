/*
 * Runs camera capture and reports on it through VideoCaptureEvents. configure stores the source
 * factory and the request. startVideoThread runs startVideo or stopVideo on a separate thread and
 * tracks it with the begun and ended flags. startVideo opens the source, sizes the ring and the
 * staging buffer, publishes the format and starts captureLoop. captureLoop reads each picture into
 * staging and passes it to onFrame, which skips the first pictures, writes the rest to the ring
 * and signals newFrame. control_mutex_ keeps start, stop and controls() from running at the same
 * time.
 */
#include "video/capture/video_capture.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"
#include "video/capture/camera_error_texts.h"

namespace sonavirex::video {
namespace {

// Pictures before this one never reach the ring: cameras deliver dark or
// half-adjusted pictures right after they start.
constexpr uint64_t kFirstKeptFrame = 4;
// Upper bound on each wait for the start/stop thread to begin or end.
constexpr auto kThreadWait = std::chrono::seconds(10);

} // namespace

VideoCapture::VideoCapture(VideoCaptureEvents& events) : events_(events) {}

// Waits for any pending start/stop request and joins it, then stops capture. The capture thread is
// therefore joined and the source closed before the members are destroyed.
VideoCapture::~VideoCapture() {
    waitVideoThread(kThreadWait);
    if (start_stop_thread_.joinable()) {
        start_stop_thread_.join();
    }
    stopVideo();
}

void VideoCapture::configure(CameraSourceFactory factory, const CaptureRequest& request) {
    std::lock_guard lock(control_mutex_);
    factory_ = std::move(factory);
    request_ = request;
}

void VideoCapture::startVideoThread(bool start) {
    // One request at a time: the next waits for the running one to end.
    waitVideoThread(kThreadWait);
    if (start_stop_thread_.joinable()) {
        start_stop_thread_.join();
    }
    // Both flags are cleared before the launch so that the waits below see this request rather
    // than the one before it.
    start_stop_begun_.store(false);
    start_stop_ended_.store(false);
    // A request that throws still counts as ended, so the next one need not
    // wait for it.
    platform::ThreadSpec spec;
    spec.name = "StartVideo";
    spec.on_fault = [this](platform::ThreadFault) { start_stop_ended_.store(true); };
    const bool started = start_stop_thread_.start(std::move(spec), [this, start] {
        log("Start StartVideoThread ...\n");
        start_stop_begun_.store(true);
        if (start) {
            startVideo();
        } else {
            stopVideo();
        }
        log("End StartVideoThread ...\n");
        events_.videoThreadDone();
        start_stop_ended_.store(true);
    });
    // When the thread cannot be started, ended is set at once so that the next request or the
    // destructor does not wait out kThreadWait.
    if (!started) {
        start_stop_ended_.store(true);
        return;
    }
    // Returns once the new thread has set start_stop_begun_, or when kThreadWait runs out.
    platform::waitForFlag(start_stop_begun_, true, kThreadWait, "StartVideoThread to begin",
                          std::chrono::milliseconds(10));
}

bool VideoCapture::waitVideoThread(std::chrono::milliseconds timeout) {
    return platform::waitForFlag(start_stop_ended_, true, timeout, "StartVideoThread to end",
                                 std::chrono::milliseconds(10));
}

bool VideoCapture::startVideo() {
    std::lock_guard lock(control_mutex_);
    // While capture runs, nothing is reopened, so a request configured since then takes effect
    // only after a stop.
    if (running_.load()) {
        return true;
    }
    // Cleared first, so videoReady stays false until this run keeps its first picture.
    video_ready_.store(false, std::memory_order_release);
    received_.store(0);
    measured_rate_.store(0.0);
    if (!factory_) {
        reportError(cameraErrorText(kCameraErrorNotFound));
        events_.captureFailed();
        return false;
    }
    source_ = factory_();
    if (!source_) {
        reportError(cameraErrorText(kCameraErrorNotFound));
        events_.captureFailed();
        return false;
    }
    CaptureFormat format;
    CameraOpenError error;
    if (!source_->open(request_, format, error)) {
        source_.reset();
        // The source's own message is preferred; otherwise the standard text for its error index
        // is used.
        reportError(!error.message.empty() ? error.message : cameraErrorText(error.index));
        events_.captureFailed();
        return false;
    }
    // The ring needs two BGR slots and staging one picture of width x height x 3 bytes (640 x 480
    // gives 921600). If either allocation fails, the source that was just opened is closed again.
    if (!ring_.allocate(format.width, format.height) ||
        !staging_.allocate(static_cast<size_t>(format.width) * format.height * 3)) {
        source_->close();
        source_.reset();
        reportError(cameraErrorText(kCameraErrorCaptureFrame));
        events_.captureFailed();
        return false;
    }
    {
        std::lock_guard format_lock(format_mutex_);
        format_ = format;
    }
    log("Camera %s started: %i x %i %i fps\n", source_->description().c_str(), format.width,
        format.height, format.frame_rate);
    // A camera may deliver another size than the one requested; the session is told about the size
    // actually used.
    if (format.width != request_.width || format.height != request_.height) {
        events_.captureSizeChanged(format.width, format.height);
    }
    // The meter, stop_ and running_ are set before the capture thread starts. If the thread does
    // not start, running_ is reverted and the source closed.
    meter_.reset(platform::steadyTicks());
    stop_.store(false);
    running_.store(true, std::memory_order_release);
    if (!capture_thread_.start({"VideoCapture", platform::ThreadRole::Normal, {}, {}},
                               [this] { captureLoop(); })) {
        running_.store(false, std::memory_order_release);
        source_->close();
        source_.reset();
        reportError(cameraErrorText(kCameraErrorCaptureFrame));
        events_.captureFailed();
        return false;
    }
    return true;
}

// stop_ is set first, so the loop ends once its current readFrame returns. The thread is joined
// before the source closes because captureLoop uses the source by reference. This also works when
// nothing is running.
void VideoCapture::stopVideo() {
    std::lock_guard lock(control_mutex_);
    stop_.store(true);
    if (capture_thread_.joinable()) {
        capture_thread_.join();
    }
    if (source_) {
        source_->close();
        source_.reset();
    }
    running_.store(false, std::memory_order_release);
    video_ready_.store(false, std::memory_order_release);
}

CaptureFormat VideoCapture::format() const {
    std::lock_guard lock(format_mutex_);
    return format_;
}

CameraControlAccess* VideoCapture::controls() {
    std::lock_guard lock(control_mutex_);
    return source_ ? source_->controls() : nullptr;
}

void VideoCapture::reportError(const std::string& text) {
    // The report is at most 1021 characters, as the message box takes it.
    const std::string shown = text.substr(0, 1021);
    log("Video Error: %s\n", shown.c_str());
    events_.videoError(shown);
}

void VideoCapture::captureLoop() {
    // Taken once; it stays valid because stopVideo joins this thread before it resets source_.
    CameraSource& source = *source_;
    const size_t bytes = staging_.size();
    bool failed = false;
    // Any other FrameRead result just leads to the next read.
    while (!stop_.load(std::memory_order_acquire)) {
        const FrameRead read = source.readFrame(staging_.data(), bytes);
        if (read == FrameRead::Frame) {
            onFrame(staging_.data(), bytes);
        } else if (read == FrameRead::Ended) {
            // The last picture stays in the ring.
            log("Camera %s delivers no more pictures\n", source.description().c_str());
            break;
        } else if (read == FrameRead::Failed) {
            failed = true;
            break;
        }
    }
    // Only a read failure is reported. An ended stream or a stop request finishes silently.
    if (failed) {
        reportError(cameraErrorText(kCameraErrorCaptureFrame));
    }
}

void VideoCapture::onFrame(const uint8_t* bgr, size_t bytes) {
    // Counts from 1, so with kFirstKeptFrame at 4, pictures 1 to 3 are discarded and picture 4 is
    // the first one kept.
    const uint64_t count = received_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count < kFirstKeptFrame) {
        return;
    }
    // A picture the ring rejects (wrong byte count) sets no ready flag, does not feed the meter
    // and raises no event.
    if (!ring_.write(bgr, bytes)) {
        return;
    }
    video_ready_.store(true, std::memory_order_release);
    // The meter sees only kept pictures, so the measured rate excludes skipped and dropped ones.
    meter_.frame(platform::steadyTicks());
    measured_rate_.store(meter_.rate(), std::memory_order_relaxed);
    events_.newFrame();
}

} // namespace sonavirex::video
