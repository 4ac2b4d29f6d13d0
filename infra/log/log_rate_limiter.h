#pragma once

#include <atomic>
#include <cstdint>

namespace sonavirex {

// Keeps one log call site from flooding the log. Time is cut into windows of
// one second, each opened by the first line after the previous one ended.
// While the site is quiet, the first few lines of a window are printed and
// the rest are held back (counted, not printed). Once lines were held back,
// the site floods: each new window prints only its first line, which carries
// the count held back before it, until a window passes without any.
//
// Lock-free and allocation-free; any thread may call admit(). Counts are never
// lost: a line is either printed or added to the count the next printed line
// carries (racing threads may at worst let one extra line through).
class LogRateLimiter {
public:
    static constexpr uint32_t kBurstLines = 5;
    static constexpr int64_t kWindowTicks = 10'000'000; // 1 s

    struct Verdict {
        bool print = false;
        // Lines held back since the last printed one, and the time from the
        // start of the window they fell into to now: a printed line says so.
        uint64_t held_back = 0;
        int64_t held_back_span_ticks = 0;
    };

    constexpr LogRateLimiter() = default;
    constexpr LogRateLimiter(uint32_t burst_lines, int64_t window_ticks)
        : burst_lines_(burst_lines > 0 ? burst_lines : 1),
          window_ticks_(window_ticks > 0 ? window_ticks : 1) {}

    Verdict admit(int64_t now_ticks);

    // Every line held back so far, for statistics and tests.
    uint64_t heldBackTotal() const { return held_back_total_.load(std::memory_order_relaxed); }

private:
    static constexpr int64_t kNoWindow = INT64_MIN;

    const uint32_t burst_lines_ = kBurstLines;
    const int64_t window_ticks_ = kWindowTicks;
    std::atomic<int64_t> window_start_{kNoWindow};
    std::atomic<uint32_t> lines_in_window_{0};
    std::atomic<bool> flooding_{false};
    std::atomic<uint64_t> held_back_{0}; // since the last line that carried the count
    std::atomic<uint64_t> held_back_total_{0};
};

} // namespace sonavirex
