#pragma once

// The player: its own thread streams 16-bit mono PCM to a PcmSink from a
// PcmRing (listening, or a capture ring at a given rate) or as silence.
// 32 buffers of 64 ms are filled from the source, never more than the device
// can take: at most two wait at the device (128 ms), and a backlog that
// stands in the ring for seconds is dropped down to one buffer, so the
// latency stays near 128 ms plus one buffer being filled.
//
// The device is opened as selected, else the server's default; when both
// fail the thread closes (state Closed, reported). A stream that ends under
// the player (server gone, device unplugged) closes it the same way, with a
// log line. When data stop coming the state becomes Drained, and Playing
// again as soon as data arrive.
//
// Threads: start/pause/stop/flush from a controlling thread (they never
// wait, except stopWithin()); fill and submit on the player's thread, or on
// the test's thread through openDevice()/pump()/closeDevice().

#include "audio/output/pcm_ring.h"
#include "audio/output/pcm_sink.h"
#include "audio/output/player_format.h"
#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"
#include "platform/named_thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sonavirex::audio {

enum class PlayerMode : int { Listening = 0, Silence = 1, CaptureRing = 2 };

enum class PlayerState : int {
    Starting = 0,
    Playing = 1,
    Paused = 3,
    Drained = 4,
    Closing = 5,
    Closed = 6,
};

const char* playerStateName(PlayerState state);

class ListeningPlayer {
public:
    static constexpr std::chrono::milliseconds kStopLimit{2000};
    static constexpr std::chrono::milliseconds kWaitStep{32};
    // Buffers waiting at the device at most (128 ms).
    static constexpr int kMaxQueued = 2;
    // What waited in the ring all through this many submitted buffers
    // (about 3 s) is a standing backlog: dropped down to one buffer.
    static constexpr int kBacklogWindow = 48;

    // ring: the source for Listening and CaptureRing (may be null for
    // Silence). report: the state after every change in Listening mode
    // (called on the thread that changed it; must only post).
    ListeningPlayer(std::string name, PcmSink& sink, PcmRing* ring, PlayerMode mode);
    ~ListeningPlayer();
    ListeningPlayer(const ListeningPlayer&) = delete;
    ListeningPlayer& operator=(const ListeningPlayer&) = delete;

    void setReport(std::function<void(PlayerState)> report) { report_ = std::move(report); }
    // Applied at the next start. rate 0 keeps the last one.
    void setRate(int rate_hz);
    void setDevice(const std::string& device);
    int rate() const { return rate_hz_.load(); }

    // Starts the thread when it does not run; the thread reports Playing
    // once the device is open. Never waits.
    bool start();
    void pause();
    // Asks the thread to close the device and end. Never waits.
    void stop();
    // stop(), then waits for the thread at most the limit; false (logged)
    // when it did not end.
    bool stopWithin(std::chrono::milliseconds limit = kStopLimit);
    // Drops what waits: the filled buffers, the device queue and the ring.
    void flush();
    bool isPlaying() const;
    // No thread runs.
    bool finished() const;

    PlayerState state() const { return state_.load(); }
    int bufferBytes() const { return buffer_bytes_; }
    int64_t positionMs() const { return position_ms_.load(); }
    uint64_t buffersSubmitted() const { return submitted_.load(); }
    uint64_t underruns() const { return underruns_.load(); }
    // Samples dropped from the ring to keep the latency bounded.
    uint64_t droppedSamples() const { return dropped_.load(); }
    std::string openedDevice() const;

    // The thread's steps, public so that a test can drive them with a fake
    // sink and its own clock. openDevice() opens and allocates, pump() is
    // one pass of filling and submitting, closeDevice() ends.
    bool openDevice();
    void pump();
    void closeDevice();

private:
    void run();
    void setState(PlayerState state);
    void dropStaleBacklog();
    void restartBacklogWindow();
    void fillFreeBuffers();
    void submitReady();
    void markAllFree();

    struct Buffer {
        platform::AlignedArray<int16_t> samples;
        uint64_t sequence = 0; // 0: free
        int64_t position_ms = 0;
    };

    const std::string name_;
    PcmSink& sink_;
    PcmRing* ring_;
    const PlayerMode mode_;
    std::function<void(PlayerState)> report_;

    std::atomic<int> rate_hz_{48000};
    mutable std::mutex device_lock_;
    std::string device_; // guarded by device_lock_

    // The player lock: the buffers and the sink's queue.
    std::mutex lock_;
    std::array<Buffer, kPlayerBuffers> buffers_;
    int buffer_bytes_ = 0;
    int buffer_samples_ = 0;
    uint64_t next_sequence_ = 1;
    int64_t fill_bytes_ = 0;           // bytes filled since the start
    uint32_t window_min_ = UINT32_MAX; // fewest samples in the ring this window
    uint64_t window_start_ = 0;        // buffers submitted when it began

    std::atomic<PlayerState> state_{PlayerState::Closed};
    std::atomic<bool> stop_{false};
    std::atomic<bool> restart_{false};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> position_ms_{0};
    std::atomic<uint64_t> submitted_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> dropped_{0};
    platform::AutoResetEvent buffer_event_;
    platform::NamedThread thread_;
};

} // namespace sonavirex::audio
