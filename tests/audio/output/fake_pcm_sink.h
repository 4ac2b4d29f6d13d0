/*
 * Tracks playback with one tick, play_end_, at which the last written buffer finishes. Write
 * pushes it one buffer duration past the later of itself and now, reset clears it, and
 * queuedBuffers rounds the ticks still left up to whole buffers. Device state sits behind one
 * mutex, while dead and hold_close are atomics that a test flips from its own thread while the
 * player's thread calls in.
 */
#pragma once

// A PcmSink that plays in virtual time: each buffer lasts its duration on
// a clock the test moves, so the queue empties exactly when the test says.
// It keeps every sample written and can refuse devices, die, or hold its
// close() until released.

#include "audio/output/pcm_sink.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sonavirex::test {

class FakePcmSink final : public audio::PcmSink {
public:
    explicit FakePcmSink(const platform::TickSource& clock) : clock_(clock) {}

    bool open(const std::string& device, int rate_hz, int buffer_bytes,
              platform::AutoResetEvent* done) override {
        std::lock_guard lock(mutex_);
        opens.push_back(device);
        // The attempt is recorded before the refusal check, so opens also lists refused devices,
        // in order.
        if (refuse_all || refused.count(device) != 0) {
            error_ = "refused";
            return false;
        }
        rate_ = rate_hz;
        buffer_bytes_ = buffer_bytes;
        done_ = done;
        // The empty name stands for the default device and is reported as "default".
        opened_ = device.empty() ? "default" : device;
        open_ = true;
        // A newly opened stream starts with nothing queued.
        play_end_ = 0;
        return true;
    }
    int queuedBuffers() override {
        std::lock_guard lock(mutex_);
        const int64_t left = play_end_ - clock_.nowTicks();
        if (left <= 0) {
            return 0;
        }
        // Example: 1.5 buffers of ticks left count as 2 queued.
        const int64_t each = bufferTicks();
        return int((left + each - 1) / each);
    }
    bool write(const int16_t* samples, int count) override {
        std::lock_guard lock(mutex_);
        written.insert(written.end(), samples, samples + count);
        ++writes;
        // Every write, whatever its count, is charged one full buffer duration and queued after
        // what is still playing.
        play_end_ = std::max(play_end_, clock_.nowTicks()) + bufferTicks();
        return true;
    }
    void reset() override {
        std::lock_guard lock(mutex_);
        // Drops everything queued, so queuedBuffers reads 0 until the next write.
        play_end_ = 0;
        ++resets;
    }
    bool alive() override { return open_ && !dead.load(); }
    void close() override {
        // Spins outside the lock, so a held close blocks only the closing thread, not other calls
        // into the sink.
        while (hold_close.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(mutex_);
        open_ = false;
        ++closes;
    }
    std::string lastError() const override { return dead.load() ? "gone" : error_; }
    std::string openedDevice() const override { return opened_; }

    size_t openCount() {
        std::lock_guard lock(mutex_);
        return opens.size();
    }
    int rate() {
        std::lock_guard lock(mutex_);
        return rate_;
    }
    int64_t bufferTicks() const {
        // Bytes are 16-bit samples: 6144 bytes at 48000 Hz are 3072 samples, or 64 ms of ticks.
        return int64_t(buffer_bytes_ / 2) * platform::kTicksPerSecond / rate_;
    }

    std::set<std::string> refused;
    bool refuse_all = false;
    std::atomic<bool> dead{false};
    std::atomic<bool> hold_close{false};
    std::vector<std::string> opens;
    std::vector<int16_t> written;
    int writes = 0;
    int resets = 0;
    int closes = 0;

private:
    const platform::TickSource& clock_;
    std::mutex mutex_;
    bool open_ = false;
    int rate_ = 0;
    int buffer_bytes_ = 0;
    int64_t play_end_ = 0;
    platform::AutoResetEvent* done_ = nullptr;
    std::string error_;
    std::string opened_;
};

} // namespace sonavirex::test
