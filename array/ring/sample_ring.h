#pragma once

// The sample ring through which every source of samples (the live stream, a
// playback reader, the simulator) hands interleaved frames to the processing
// thread. One producer and one consumer at a time; the memory is allocated
// once. A full ring never overwrites unread samples: the new block is
// dropped, counted and reported, so the consumer sees a gap, never a mix of
// old and new samples.
//
// Memory order: the producer writes samples, then publishes write_ with
// release; the consumer acquires write_ before reading them. The consumer
// publishes read_ with release after copying out; the producer acquires read_
// before it reuses those slots.

#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sonavirex::array {

class SampleRing {
public:
    static constexpr uint32_t kDefaultCapacity = 8388608; // 0x800000 samples

    // capacity: a power of two (tests use small rings). The one slot kept
    // free tells a full ring from an empty one, so at most capacity - 1
    // samples are held.
    explicit SampleRing(uint32_t capacity = kDefaultCapacity);

    // False when the memory could not be had (logged); the ring then holds
    // nothing and drops every block.
    bool ok() const { return !buffer_.empty(); }
    uint32_t capacity() const { return mask_ + 1; }

    // Producer. Copies count samples in at most two pieces. False when they
    // do not fit: nothing is written, the block is counted as dropped.
    bool append(const int32_t* samples, uint32_t count);

    // Consumer. Copies up to count samples; a missing tail is zero-filled.
    // Returns how many samples were present and consumed.
    uint32_t take(int32_t* destination, uint32_t count);

    uint32_t fillLevel() const;
    uint32_t freeSpace() const { return ok() ? mask_ - fillLevel() : 0; }

    // Empties the ring (read index := write index). Meant while the consumer
    // is not inside take(): samples it copies at that moment may be torn.
    void reset();

    // The consumer's block length; append() sets the samples-ready event once
    // the ring holds at least that many samples.
    void setBlockSamples(uint32_t samples) { block_samples_.store(samples); }
    // Consumer: waits until one block is present or the time-out runs out.
    bool waitForBlock(std::chrono::milliseconds timeout);
    platform::AutoResetEvent& samplesReady() { return samples_ready_; }

    uint64_t droppedBlocks() const { return dropped_blocks_.load(std::memory_order_relaxed); }
    uint64_t droppedSamples() const { return dropped_samples_.load(std::memory_order_relaxed); }

private:
    platform::AlignedArray<int32_t> buffer_;
    uint32_t mask_ = 0;
    std::atomic<uint32_t> write_{0}; // producer writes, consumer reads
    std::atomic<uint32_t> read_{0};  // consumer writes (reset too), producer reads
    std::atomic<uint32_t> block_samples_{1};
    platform::AutoResetEvent samples_ready_;

    std::atomic<uint64_t> dropped_blocks_{0};
    std::atomic<uint64_t> dropped_samples_{0};
    // Producer only: drops since the last block that fitted, for one log line
    // per overflow episode instead of one per block.
    uint64_t episode_blocks_ = 0;
    uint64_t episode_samples_ = 0;
};

} // namespace sonavirex::array
