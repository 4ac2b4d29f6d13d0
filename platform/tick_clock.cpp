/*
 * Converts hardware counter readings and steady_clock time into 100-ns ticks, and hands out one
 * shared steady TickSource.
 */
#include "tick_clock.h"

#include <chrono>

namespace sonavirex::platform {

int64_t ticksFromCounter(uint64_t count, uint64_t frequency) {
    // A zero frequency yields 0 instead of a division by zero.
    if (frequency == 0) {
        return 0;
    }
    // At 3 MHz, a count of 7,500,000 gives 2 seconds and a remainder of 1,500,000, whose fraction
    // is 5,000,000 ticks: 25,000,000 ticks in all.
    const uint64_t seconds = count / frequency;
    const uint64_t remainder = count % frequency;
    // remainder < frequency, so remainder * 10^7 stays below 2^64 for any
    // frequency under 1.8 THz.
    const uint64_t fraction = remainder * static_cast<uint64_t>(kTicksPerSecond) / frequency;
    return static_cast<int64_t>(seconds * static_cast<uint64_t>(kTicksPerSecond) + fraction);
}

int64_t steadyTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const TickSource& steadyTickSource() {
    // A function-local static, built on first use; C++ makes that first construction thread-safe.
    static const SteadyTickSource source;
    return source;
}

} // namespace sonavirex::platform
