#pragma once

#include <atomic>
#include <cstdint>

namespace sonavirex {

// Issues field ids: the serial number in the high 32 bits, a running count
// (from 1) in the low 32 bits, so ids of different serials never meet. After
// 2^32 ids the count wraps within its own bits. Callable from any thread.
class FieldIdCounter {
public:
    explicit FieldIdCounter(uint32_t serial) : serial_(serial) {}

    uint64_t next() {
        const uint32_t count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
        return (uint64_t{serial_} << 32) | count;
    }

    static constexpr uint32_t serialOf(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
    static constexpr uint32_t countOf(uint64_t id) { return static_cast<uint32_t>(id); }

private:
    const uint32_t serial_;
    std::atomic<uint32_t> count_{0};
};

} // namespace sonavirex
