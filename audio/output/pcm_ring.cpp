/*
 * A fixed ring of kSize 32-bit samples indexed by ever-growing 64-bit write and read counters,
 * whose difference is the fill. The writer never waits for the reader: it overwrites the oldest
 * samples. settleReader() runs at the start of every read(), readUpper16(), skip() and
 * available(), and moves the read counter past what was overwritten or past the mark of a
 * requested emptying.
 */
#include "audio/output/pcm_ring.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::audio {

PcmRing::PcmRing() {
    samples_.allocate(kSize);
}

void PcmRing::append(const int32_t* samples, int count) {
    if (samples == nullptr || count <= 0) {
        return;
    }
    // Only the newest kSize samples of an oversized block can survive.
    if (uint32_t(count) > kSize) {
        samples += count - int(kSize);
        count = int(kSize);
    }
    const uint64_t w = write_.load(std::memory_order_relaxed);
    const uint32_t at = uint32_t(w % kSize);
    const uint32_t first = std::min<uint32_t>(uint32_t(count), kSize - at);
    std::memcpy(samples_.data() + at, samples, first * sizeof(int32_t));
    if (first < uint32_t(count)) {
        std::memcpy(samples_.data(), samples + first, (uint32_t(count) - first) * sizeof(int32_t));
    }
    const uint64_t now = w + uint64_t(count);
    write_.store(now, std::memory_order_release);
    platform::AutoResetEvent* event = data_event_.load();
    // The reader is woken only once at least kWakeSamples wait, not on every small block.
    if (event != nullptr && now - read_.load(std::memory_order_acquire) >= kWakeSamples) {
        event->set();
    }
}

void PcmRing::settleReader() {
    const uint64_t w = write_.load(std::memory_order_acquire);
    uint64_t r = read_.load(std::memory_order_relaxed);
    // A requested emptying is applied here, on the reader's side; the max keeps read_ from moving
    // backward.
    if (empty_request_.exchange(false, std::memory_order_acq_rel)) {
        r = std::max(r, empty_mark_.load(std::memory_order_acquire));
    }
    if (w - r > kSize) {
        // The writer went round: what it overwrote is gone.
        overwritten_.fetch_add(w - r - kSize, std::memory_order_relaxed);
        // With kSize + 10 samples unread, the 10 oldest are counted as lost and reading resumes at
        // the oldest sample still held.
        r = w - kSize;
    }
    read_.store(r, std::memory_order_release);
}

uint32_t PcmRing::available() {
    settleReader();
    return uint32_t(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

int PcmRing::read(int32_t* out, int count) {
    const uint32_t n = std::min<uint32_t>(available(), uint32_t(std::max(count, 0)));
    const uint64_t r = read_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = samples_[size_t((r + i) % kSize)];
    }
    read_.store(r + n, std::memory_order_release);
    return int(n);
}

int PcmRing::readUpper16(int16_t* out, int count) {
    const uint32_t n = std::min<uint32_t>(available(), uint32_t(std::max(count, 0)));
    const uint64_t r = read_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) {
        // The shift keeps the top 16 bits of each 32-bit sample, the 16-bit sample the player
        // writes to its buffers.
        out[i] = int16_t(samples_[size_t((r + i) % kSize)] >> 16);
    }
    read_.store(r + n, std::memory_order_release);
    return int(n);
}

uint32_t PcmRing::skip(uint32_t count) {
    const uint32_t n = std::min(available(), count);
    read_.store(read_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    return n;
}

} // namespace sonavirex::audio
