#pragma once

#include "platform/aligned_memory.h"
#include "platform/named_thread.h"
#include "video/capture/video_frame_ring.h"
#include "video/encode/cvideo_encoder.h"
#include "video/encode/encoder_registry.h"
#include "video/encode/recording_clock.h"

#include <atomic>

namespace sonavirex::video {

// The recording encoder's thread: stamps each picture with its place on the
// audio clock. While recording, it waits (6 ms sleeps) until the clock has
// reached the next frame index n, copies the ring's latest picture out and
// encodes it with pts n. A camera slower than the recording gives the same
// picture for several indexes; an encoder slower than the camera leaves gaps,
// which the container fills. A sticky encoder error is reported once as the
// "Video FIFO is full" report.
class EncodeVideoThread {
public:
    // index 0 is the recording encoder, 1 the export encoder (log lines).
    EncodeVideoThread(CVideoEncoder& encoder, const VideoFrameRing& ring,
                      const RecordingClock& clock, RecordingEncoderEvents& events, int index = 0);
    ~EncodeVideoThread();
    EncodeVideoThread(const EncodeVideoThread&) = delete;
    EncodeVideoThread& operator=(const EncodeVideoThread&) = delete;

    // Starts the thread and waits (10 ms steps, bounded) until it runs.
    bool start();
    // Sets the stop flag and waits for the end; idempotent.
    void stop();

    // The frame index encoded last (-1 before the first of a recording).
    int64_t lastEncodedIndex() const { return last_index_.load(std::memory_order_acquire); }
    int64_t encodedFrames() const { return encoded_.load(std::memory_order_acquire); }

private:
    void run();

    CVideoEncoder& encoder_;
    const VideoFrameRing& ring_;
    const RecordingClock& clock_;
    RecordingEncoderEvents& events_;
    const int index_;
    platform::NamedThread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> last_index_{-1};
    std::atomic<int64_t> encoded_{0};
    platform::AlignedArray<uint8_t> picture_; // encoder thread only
};

} // namespace sonavirex::video
