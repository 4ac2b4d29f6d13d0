#pragma once

#include "platform/tick_clock.h"

#include <cstdint>

namespace sonavirex {

// Whether a console view keeps its last line in sight as text arrives. A
// scroll action by the user suspends that until 5 s after the last action;
// the view's timer asks resumeDue() and then resumes. Times are ticks.
class FollowState {
public:
    static constexpr int64_t kSuspendTicks = 5 * platform::kTicksPerSecond;

    bool following() const { return following_; }
    // When following may resume; meaningful while suspended.
    int64_t resumeAt() const { return resume_at_; }

    void suspend(int64_t now) {
        following_ = false;
        resume_at_ = now + kSuspendTicks;
    }
    bool resumeDue(int64_t now) const { return !following_ && now >= resume_at_; }
    void resume() { following_ = true; }

private:
    bool following_ = true;
    int64_t resume_at_ = 0;
};

} // namespace sonavirex
