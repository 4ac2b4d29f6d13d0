#pragma once

// A capture thread: 32-bit mono PCM from a PcmSource into a PcmRing, with
// the saturating boost and the input level meter. Serves the PC microphone
// (the recorder's sound and the level meter) and the monitor of an output
// (what the speakers play, for exports).
//
// start() and stop() come from a controlling thread and never wait;
// stopWithin() waits a bounded time for the thread to end.

#include "audio/capture/input_level.h"
#include "audio/capture/pcm_source.h"
#include "audio/output/pcm_ring.h"
#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"
#include "platform/named_thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace sonavirex::audio {

class PcmCapture {
public:
    static constexpr std::chrono::milliseconds kStopLimit{2000};
    // Blocks of a tenth of a second.
    static constexpr int kBlocksPerSecond = 10;

    PcmCapture(std::string name, PcmSource& source, PcmRing& ring);
    ~PcmCapture();
    PcmCapture(const PcmCapture&) = delete;
    PcmCapture& operator=(const PcmCapture&) = delete;

    void setBoost(double boost) { boost_.store(boost); }
    // Called on the capture thread when capturing starts (true) or ends
    // (false); must only post.
    void setReport(std::function<void(bool)> report) { report_ = std::move(report); }

    // rate_hz already clamped (captureRate()). Restarts a running capture.
    bool start(const std::string& device, int rate_hz);
    void stop();
    bool stopWithin(std::chrono::milliseconds limit = kStopLimit);
    bool capturing() const { return capturing_.load(); }
    // No thread runs.
    bool finished() const { return !running_.load(); }

    int level() const { return level_.load(std::memory_order_relaxed); }
    int rate() const { return rate_hz_.load(); }
    uint64_t samples() const { return samples_.load(); }
    std::string openedDevice() const;

private:
    void run(std::string device, int rate_hz);
    void take(int32_t* block, int count);

    const std::string name_;
    PcmSource& source_;
    PcmRing& ring_;
    std::function<void(bool)> report_;
    std::atomic<double> boost_{1.0};
    std::atomic<int> rate_hz_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> capturing_{false};
    std::atomic<int> level_{0};
    std::atomic<uint64_t> samples_{0};
    mutable std::mutex text_lock_;
    std::string opened_; // guarded by text_lock_
    platform::AutoResetEvent data_event_;
    platform::AlignedArray<int32_t> block_; // capture thread; made at start
    InputLevel meter_;                      // capture thread
    platform::NamedThread thread_;
};

} // namespace sonavirex::audio
