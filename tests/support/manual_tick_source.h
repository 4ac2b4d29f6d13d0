#pragma once

#include "platform/tick_clock.h"

#include <atomic>

namespace sonavirex::test {

// A clock that moves only when the test says so.
class ManualTickSource final : public platform::TickSource {
public:
    explicit ManualTickSource(int64_t start = 1'000'000'000) : now_(start) {}
    int64_t nowTicks() const override { return now_.load(); }
    void advance(int64_t ticks) { now_ += ticks; }
    void advanceMs(int64_t ms) { now_ += platform::ticksFromMs(ms); }

private:
    std::atomic<int64_t> now_;
};

} // namespace sonavirex::test
