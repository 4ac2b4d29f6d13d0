#pragma once

// The longest time between two main-timer ticks of the window: how long the
// window thread was kept from its timer, and so from input and painting. The
// window logs it at close.

#include <algorithm>
#include <cstdint>

namespace sonavirex::ui {

class TickGapMeter {
public:
    // From now on (steady ticks) the gaps count; the first gap ends at the
    // first tick.
    void start(int64_t now) {
        last_ = now;
        started_ = true;
    }
    void tick(int64_t now) {
        if (started_) {
            max_gap_ = std::max(max_gap_, now - last_);
            ++ticks_;
        }
        last_ = now;
        started_ = true;
    }
    int64_t maxGapTicks() const { return max_gap_; }
    uint64_t ticks() const { return ticks_; }

private:
    bool started_ = false;
    int64_t last_ = 0;
    int64_t max_gap_ = 0;
    uint64_t ticks_ = 0;
};

} // namespace sonavirex::ui
