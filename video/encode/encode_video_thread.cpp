/*
 * Turns the audio clock into video frame indexes and drives one encoder from a polling thread.
 * start sizes a picture buffer from the encoder's parameters, launches run and waits for run to
 * raise started_. run then loops: it turns the clock's elapsed time into a frame index n, skips
 * indexes already encoded, copies the ring's newest picture and hands it to the encoder with pts
 * n. last_index_ and encoded_ are atomics read from other threads, and stop must be called before
 * the encoder, ring, clock or events object it refers to goes away.
 */
#include "video/encode/encode_video_thread.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"

#include <chrono>
#include <thread>

namespace sonavirex::video {
namespace {

// Each idle pass sleeps this long before it checks the clock again.
constexpr auto kPollSleep = std::chrono::milliseconds(6);

} // namespace

int64_t frameIndexAt(int64_t clock_ticks, int64_t origin_ticks, int frame_rate) {
    const int64_t elapsed = clock_ticks - origin_ticks;
    // The -1 for a position before the origin is never encoded, because run encodes only indexes
    // above last_index_, which is never below -1.
    if (elapsed < 0 || frame_rate <= 0) {
        return -1;
    }
    // Whole seconds and the rest apart, so a long recording never overflows.
    const int64_t seconds = elapsed / platform::kTicksPerSecond;
    const int64_t rest = elapsed % platform::kTicksPerSecond;
    // At 30 fps, 25,000,000 elapsed ticks split into 2 seconds and 5,000,000 ticks, giving 60 +
    // 5,000,000 x 30 / 10^7 = 75.
    return seconds * frame_rate + rest * frame_rate / platform::kTicksPerSecond;
}

EncodeVideoThread::EncodeVideoThread(CVideoEncoder& encoder, const VideoFrameRing& ring,
                                     const RecordingClock& clock, RecordingEncoderEvents& events,
                                     int index)
    : encoder_(encoder), ring_(ring), clock_(clock), events_(events), index_(index) {}

EncodeVideoThread::~EncodeVideoThread() {
    stop();
}

bool EncodeVideoThread::start() {
    // A second start while the thread is running does nothing and reports success.
    if (thread_.joinable()) {
        return true;
    }
    const auto& p = encoder_.params();
    // Sized for 4-byte BGRA on exports and 3-byte BGR otherwise, to match what encodeFrame reads.
    if (!picture_.allocate(static_cast<size_t>(p.width) * p.height * (p.export_input ? 4 : 3))) {
        return false;
    }
    // The flags are reset here rather than in stop, so a stopped thread can be started again with
    // a fresh index.
    stop_.store(false);
    started_.store(false);
    last_index_.store(-1);
    if (!thread_.start({"EncodeVideo", platform::ThreadRole::Normal, {}, {}}, [this] { run(); })) {
        return false;
    }
    return platform::waitForFlag(started_, true, std::chrono::seconds(5),
                                 "EncodeVideoThread to start", std::chrono::milliseconds(10));
}

void EncodeVideoThread::stop() {
    stop_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EncodeVideoThread::run() {
    log("Start EncodeVideoThread[%i] ...\n", index_);
    started_.store(true);
    const int frame_rate = encoder_.params().frame_rate;
    bool reported = false;
    while (!stop_.load(std::memory_order_acquire)) {
        if (!clock_.acquisitionRunning() || !clock_.recording()) {
            // Resetting to -1 between recordings lets the next recording start again at index 0.
            last_index_.store(-1, std::memory_order_release);
            std::this_thread::sleep_for(kPollSleep);
            continue;
        }
        const int64_t n =
            frameIndexAt(clock_.audioClockTicks(), clock_.recordStartTicks(), frame_rate);
        if (n <= last_index_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(kPollSleep);
            continue;
        }
        int width = 0;
        int height = 0;
        // The picture is copied out so that the ring is never held while encoding.
        if (ring_.copyLatest(picture_.data(), picture_.size(), width, height) == 0 ||
            width != encoder_.params().width || height != encoder_.params().height) {
            std::this_thread::sleep_for(kPollSleep);
            continue;
        }
        const int result = encoder_.encodeFrame(picture_.data(), n);
        // This is stored even when encoding failed, so a failed index is not retried; encoded_
        // likewise counts attempts, not successes.
        last_index_.store(n, std::memory_order_release);
        encoded_.fetch_add(1, std::memory_order_acq_rel);
        // The encoder's error is sticky, so without this flag every later frame would report
        // again; the flag is local to run, so it resets when the thread restarts.
        if (result != 0 && !reported) {
            reported = true;
            log("Fatal Error: Video FIFO is full (slow write speed)! (encoder %i)\n", result);
            events_.videoFifoFull();
        }
    }
    log("End EncodeVideoThread[%i] ...\n", index_);
}

} // namespace sonavirex::video
