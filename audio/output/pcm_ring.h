#pragma once

// A ring of 524288 signed 32-bit mono samples between one writer and one
// reader: the listening signal on its way to the player, or what a capture
// thread recorded. The writer never blocks: a block that does not fit
// overwrites the oldest unread samples, and the reader, which alone moves
// its own index, skips past what was overwritten. Emptying is a request that
// the reader carries out at its next look, so no other thread ever writes
// the reader's index.

#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"

#include <atomic>
#include <cstdint>

namespace sonavirex::audio {

class PcmRing {
public:
    static constexpr uint32_t kSize = 0x80000;
    // The reader is woken when at least this many samples wait.
    static constexpr uint32_t kWakeSamples = 16;

    PcmRing();

    // Writer. data: the reader's wake-up (may be null).
    void setDataEvent(platform::AutoResetEvent* data) { data_event_.store(data); }
    void append(const int32_t* samples, int count);

    // Any thread: the reader drops everything written so far (not what
    // comes after the request).
    void requestEmpty() {
        empty_mark_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
        empty_request_.store(true, std::memory_order_release);
    }

    // Reader.
    uint32_t available();
    // Copies up to count samples; returns how many.
    int read(int32_t* out, int count);
    // The upper 16 bits of up to count samples (the PCM value).
    int readUpper16(int16_t* out, int count);
    // Drops up to count of the oldest samples; returns how many.
    uint32_t skip(uint32_t count);

    uint64_t written() const { return write_.load(std::memory_order_acquire); }
    uint64_t overwritten() const { return overwritten_.load(std::memory_order_relaxed); }

private:
    void settleReader();

    platform::AlignedArray<int32_t> samples_;
    std::atomic<uint64_t> write_{0}; // writer only
    std::atomic<uint64_t> read_{0};  // reader only
    std::atomic<bool> empty_request_{false};
    std::atomic<uint64_t> empty_mark_{0};  // the write index at the request
    std::atomic<uint64_t> overwritten_{0}; // reader: samples skipped
    std::atomic<platform::AutoResetEvent*> data_event_{nullptr};
};

} // namespace sonavirex::audio
