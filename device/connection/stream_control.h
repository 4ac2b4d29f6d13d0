#pragma once

// The flags and masks that start and stop the stream of every device thread
// at once. Each thread owns one bit: endpoint index + 3 x slot. Bits are set
// and cleared with atomic or/and, so no lock is needed to change one; the
// barriers compare whole masks.

#include <atomic>
#include <cstdint>

namespace sonavirex::device {

struct StreamControl {
    static constexpr uint32_t bit(int slot, int endpoint_index) {
        return 1u << (endpoint_index + 3 * slot);
    }

    std::atomic<bool> streaming_requested{false};
    std::atomic<bool> start_stop_in_progress{false};
    std::atomic<uint32_t> all_threads_mask{0}; // every created device thread
    std::atomic<uint32_t> running_mask{0};     // inside its loop
    std::atomic<uint32_t> start_mask{0};       // streaming
    std::atomic<uint32_t> started_mask{0};     // has begun reading audio
    std::atomic<uint32_t> flushed_mask{0};     // emptied its endpoint before streaming
    std::atomic<uint32_t> firmware_request_mask{0};
    std::atomic<uint32_t> extra_stop_mask{0}; // threads told to end (firmware update)
    // Counts the starts: a thread still streaming from an earlier start (it
    // was inside a read when that stream was stopped) goes back to idle and
    // joins the new start through the barriers like every other thread.
    std::atomic<uint32_t> start_generation{0};
    // START commands between a control thread's decision to send one and its
    // outcome (bit in the start mask, or refused and stopped again). With the
    // start mask it says whether any device may still be streaming.
    std::atomic<int> start_commands{0};
    std::atomic<int> running_threads{0};
    std::atomic<int> firmware_updates_running{0};

    void clearStartMasks() {
        start_mask.store(0);
        started_mask.store(0);
        flushed_mask.store(0);
    }
};

} // namespace sonavirex::device
