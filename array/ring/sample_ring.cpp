/*
 * Implements a single-producer, single-consumer ring of int32 samples over a power-of-two buffer,
 * with both indices kept masked into [0, capacity). append copies samples in and publishes write_.
 * take copies samples out and advances read_. The samples-ready event, set by append once a
 * block's worth is present, wakes waitForBlock. Dropped blocks are counted in atomics and logged
 * once per overflow episode.
 */
#include "array/ring/sample_ring.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sonavirex::array {

SampleRing::SampleRing(uint32_t capacity) {
    // On failure mask_ stays 0 and the buffer stays empty, so ok() is false. A power of two is
    // required because & mask_ serves as the modulo everywhere.
    if (capacity < 2 || !std::has_single_bit(capacity) || !buffer_.allocate(capacity)) {
        log("Sample ring: cannot allocate %u samples\n", capacity);
        return;
    }
    mask_ = capacity - 1;
}

uint32_t SampleRing::fillLevel() const {
    const uint32_t w = write_.load(std::memory_order_acquire);
    const uint32_t r = read_.load(std::memory_order_acquire);
    // Unsigned subtraction wraps and the mask restores the distance. With capacity 8, w = 1 and r
    // = 6 give (1 − 6) & 7 = 4.
    return (w - r) & mask_;
}

bool SampleRing::append(const int32_t* samples, uint32_t count) {
    if (count == 0) {
        return true;
    }
    const uint32_t w = write_.load(std::memory_order_relaxed);
    const uint32_t r = read_.load(std::memory_order_acquire);
    const uint32_t fill = (w - r) & mask_;
    // mask_ − fill is the free space with one slot kept empty. With capacity 8, fill 5 and count
    // 3, only 2 slots are free, so the block is dropped. When the ring is not ok, mask_ is 0 and
    // every block is dropped.
    if (!ok() || count > mask_ - fill) {
        dropped_blocks_.fetch_add(1, std::memory_order_relaxed);
        dropped_samples_.fetch_add(count, std::memory_order_relaxed);
        // Episodes can come many times a second on a loaded machine: the
        // lines are limited, the totals above count every block.
        if (episode_blocks_++ == 0) {
            SONAVIREX_LOG_LIMITED("Sample ring full (%u of %u): block of %u samples dropped\n",
                                  fill, mask_ + 1, count);
        }
        episode_samples_ += count;
        return false;
    }
    if (episode_blocks_ != 0) {
        SONAVIREX_LOG_LIMITED("Sample ring: %llu blocks (%llu samples) were dropped while full\n",
                              static_cast<unsigned long long>(episode_blocks_),
                              static_cast<unsigned long long>(episode_samples_));
        episode_blocks_ = 0;
        episode_samples_ = 0;
    }
    // The copy splits at the buffer end. With capacity 8, w = 6 and count 4, two samples go to
    // slots 6–7, two go to slots 0–1, and write_ becomes 2.
    const uint32_t first = std::min(count, mask_ + 1 - w);
    std::memcpy(buffer_.data() + w, samples, first * sizeof(int32_t));
    if (first < count) {
        std::memcpy(buffer_.data(), samples + first, (count - first) * sizeof(int32_t));
    }
    // Stored only after both copies, so a consumer that acquires the new index also sees the
    // samples.
    write_.store((w + count) & mask_, std::memory_order_release);
    // fill + count is the level just after this append. The event is set on every append that
    // leaves at least one block present.
    if (fill + count >= block_samples_.load(std::memory_order_relaxed)) {
        samples_ready_.set();
    }
    return true;
}

uint32_t SampleRing::take(int32_t* destination, uint32_t count) {
    if (!ok()) {
        // Without a buffer the caller still gets count defined samples.
        std::fill(destination, destination + count, 0);
        return 0;
    }
    uint32_t r = read_.load(std::memory_order_relaxed);
    const uint32_t w = write_.load(std::memory_order_acquire);
    // At most what is present is consumed. The rest of destination is zeroed below, so the caller
    // always gets count samples.
    const uint32_t present = std::min(count, (w - r) & mask_);
    const uint32_t first = std::min(present, mask_ + 1 - r);
    std::memcpy(destination, buffer_.data() + r, first * sizeof(int32_t));
    if (first < present) {
        std::memcpy(destination + first, buffer_.data(), (present - first) * sizeof(int32_t));
    }
    std::fill(destination + present, destination + count, 0);
    // A reset in the meantime wins: the read index it set stays.
    read_.compare_exchange_strong(r, (r + present) & mask_, std::memory_order_release,
                                  std::memory_order_relaxed);
    return present;
}

void SampleRing::reset() {
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
}

bool SampleRing::waitForBlock(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The level is checked again after every wake, because the event only says that some append
    // reached a block.
    while (fillLevel() < block_samples_.load(std::memory_order_relaxed)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // One millisecond is added because duration_cast truncates. Without it, 0.4 ms left would
        // become a 0 ms wait and the loop would spin.
        samples_ready_.waitFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
            std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace sonavirex::array
