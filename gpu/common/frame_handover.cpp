/*
 * Implements the hand-over with three counters under one mutex: start raises kicked_, takeFrame
 * copies it to taken_, and complete copies taken_ to completed_. Each change notifies after the
 * lock is released, and each wait uses a predicate, so spurious wake-ups are absorbed.
 */
#include "gpu/common/frame_handover.h"

namespace sonavirex::gpu {

bool FrameHandover::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns the predicate's final value, so it is also true when no frame was ever started.
    return changed_.wait_for(lock, limit, [this] { return !busy_; });
}

void FrameHandover::start() {
    {
        std::lock_guard lock(mutex_);
        busy_ = true;
        ++kicked_;
    }
    changed_.notify_all();
}

FrameStatus FrameHandover::waitFrame(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Before any kick both counters are 0, so this returns last_ at once.
    if (!changed_.wait_for(lock, limit, [this] { return completed_ == kicked_; })) {
        return FrameStatus::TimedOut;
    }
    return last_;
}

bool FrameHandover::takeFrame(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return quit_ || taken_ < kicked_; });
    // Both conditions are checked again because wait_for may have ended on the limit; taken_ then
    // jumps straight to kicked_.
    if (quit_ || taken_ == kicked_) {
        return false;
    }
    taken_ = kicked_;
    return true;
}

void FrameHandover::complete(FrameStatus status) {
    {
        std::lock_guard lock(mutex_);
        // completed_ takes the taken frame number, not kicked_, so a frame started after the take
        // keeps waitFrame waiting.
        completed_ = taken_;
        last_ = status;
        busy_ = false;
    }
    changed_.notify_all();
}

void FrameHandover::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
}

bool FrameHandover::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

bool FrameHandover::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

} // namespace sonavirex::gpu
