#pragma once

#include <cstdint>

namespace sonavirex::platform {

// All deadlines, time-outs and pacing in the program are counted in 100-ns ticks.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMs = 10'000;

constexpr int64_t ticksFromMs(int64_t ms) {
    return ms * kTicksPerMs;
}
constexpr int64_t msFromTicks(int64_t ticks) {
    return ticks / kTicksPerMs;
}

// Converts a counter reading to ticks. count * 10^7 overflows 64 bits after
// about a day at a 10 MHz-class counter, so whole seconds and the remainder are
// scaled separately; the result is exact (floor) for any count and frequency.
int64_t ticksFromCounter(uint64_t count, uint64_t frequency);

// Monotonic time since an arbitrary start, in ticks (steady_clock).
int64_t steadyTicks();

// Where code that needs "now" reads it, so that tests can drive time by hand.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual int64_t nowTicks() const = 0;
};

class SteadyTickSource final : public TickSource {
public:
    int64_t nowTicks() const override { return steadyTicks(); }
};

// The process-wide steady source.
const TickSource& steadyTickSource();

} // namespace sonavirex::platform
