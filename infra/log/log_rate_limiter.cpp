#include "log_rate_limiter.h"

namespace sonavirex {

LogRateLimiter::Verdict LogRateLimiter::admit(int64_t now_ticks) {
    int64_t start = window_start_.load(std::memory_order_acquire);
    if (start == kNoWindow || now_ticks - start >= window_ticks_) {
        // The first line after a window ended opens the next one and carries
        // the count held back so far. Only one racing thread wins the swap;
        // the others count themselves into the new window below.
        if (window_start_.compare_exchange_strong(start, now_ticks, std::memory_order_acq_rel)) {
            const uint64_t held_back = held_back_.exchange(0, std::memory_order_acq_rel);
            flooding_.store(held_back > 0, std::memory_order_release);
            lines_in_window_.store(1, std::memory_order_release);
            return {true, held_back, held_back > 0 ? now_ticks - start : 0};
        }
    }
    const uint32_t line = lines_in_window_.fetch_add(1, std::memory_order_acq_rel) + 1;
    const uint32_t allowed = flooding_.load(std::memory_order_acquire) ? 1 : burst_lines_;
    if (line <= allowed) {
        return {true, 0, 0};
    }
    held_back_.fetch_add(1, std::memory_order_acq_rel);
    held_back_total_.fetch_add(1, std::memory_order_relaxed);
    return {};
}

} // namespace sonavirex
