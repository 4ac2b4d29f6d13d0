#pragma once

// The processing thread: takes one engine block at a time from the sample
// ring and hands it to the engine. It holds the engine lock from "does an
// engine exist?" through "take the block" to the end of processBlock, so an
// engine rebuild (which takes the same lock) never swaps the engine under a
// block and never empties the ring while a block is being copied out.
//
// The FIFO load is the ring fill after each block in percent of one block,
// clamped to 120, taken as it is for the first three maps and smoothed in
// integer steps of 1/20 afterwards.

#include "app/session/event_mailbox.h"
#include "app/session/session_ports.h"
#include "platform/aligned_memory.h"
#include "platform/named_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::app {

class ProcessingThread {
public:
    ProcessingThread(array::SampleRing& ring, EngineHostPort& engine, EventMailbox& mailbox);
    ~ProcessingThread();
    ProcessingThread(const ProcessingThread&) = delete;
    ProcessingThread& operator=(const ProcessingThread&) = delete;

    void start();
    // Bounded: false (logged) when the thread did not end within the limit.
    bool stop(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    bool running() const { return thread_.joinable(); }

    // The engine lock. Waiters poll try_lock so that every wait is bounded.
    std::mutex& engineLock() { return engine_lock_; }

    // While set the thread stays idle before taking the lock.
    void setRebuildInProgress(bool on) { rebuild_.store(on, std::memory_order_release); }
    bool idle() const { return idle_.load(std::memory_order_acquire); }

    // Engine lock held (the rebuild): the block buffer for channels x (hop + 4)
    // samples (zeroed) and the ring's block length. False when out of memory.
    bool resizeBlock(int channels, int hop);

    // Any thread: the ring is emptied by this thread, its only reader, before
    // its next block (a reset under a running take() could tear samples).
    void requestRingClear() { clear_requested_.store(true, std::memory_order_release); }
    uint64_t ringClears() const { return ring_clears_.load(std::memory_order_relaxed); }

    int fifoLoadPercent() const { return load_.load(std::memory_order_relaxed); }
    uint64_t processedBlocks() const { return blocks_.load(std::memory_order_relaxed); }
    void resetLoad();

    // One step of the FIFO load (exposed for tests): fill in samples after a
    // block of block_samples, maps produced so far, previous load.
    static int nextLoad(uint32_t fill, uint32_t block_samples, int64_t maps, int load);

private:
    void loop();
    bool processOne();

    array::SampleRing& ring_;
    EngineHostPort& engine_;
    EventMailbox& mailbox_;

    std::mutex engine_lock_;
    platform::AlignedArray<int32_t> block_; // guarded by engine_lock_
    int channels_ = 0;                      // guarded by engine_lock_
    int hop_ = 0;                           // guarded by engine_lock_

    platform::NamedThread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> rebuild_{false};
    std::atomic<bool> idle_{true};
    std::atomic<int> load_{0};
    std::atomic<int64_t> maps_{0}; // since resetLoad()
    std::atomic<uint64_t> blocks_{0};
    std::atomic<bool> clear_requested_{false};
    std::atomic<uint64_t> ring_clears_{0};
};

} // namespace sonavirex::app
