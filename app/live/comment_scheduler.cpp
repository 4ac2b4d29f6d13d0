/*
 * Compares, on a background thread every kPeriodMs, the comment keys that the store reports active
 * at the time line's position with the keys already reported as shown. Keys new to that set go
 * into show and join it; keys no longer active go into close and leave it, so each appearance of a
 * balloon is reported once. The report callback runs on the scheduler's thread and only when
 * something changed. forget drops a key the window closed itself, so a later pass may show it
 * again, and lock_ guards the set because forget and step may run on different threads.
 */
#include "app/live/comment_scheduler.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <chrono>

namespace sonavirex::app {

CommentScheduler::CommentScheduler(const storage::CommentStore& store, Position position,
                                   Report report)
    : store_(store), position_(std::move(position)), report_(std::move(report)) {}

CommentScheduler::~CommentScheduler() {
    stop();
    thread_.awaitEndBeforeOwnerGoes(); // its passes read the store and this object
}

bool CommentScheduler::start() {
    // A running thread makes start a no-op that reports success, so no second loop is started.
    if (thread_.joinable()) {
        return true;
    }
    // Cleared before the thread starts; a flag left set by an earlier stop() would otherwise end
    // the new loop at once.
    stop_ = false;
    return thread_.start({"CommentScheduler", platform::ThreadRole::Normal, {}, {}}, [this] {
        while (!stop_.load()) {
            const BalloonChanges changes = step();
            if (changes.any() && report_) {
                report_(changes);
            }
            platform::sleepFor(std::chrono::milliseconds(kPeriodMs), "the next comment pass");
        }
    });
}

void CommentScheduler::stop() {
    stop_ = true;
    // Waits at most 2 s and only logs when the loop has not ended; the destructor still waits for
    // it afterwards.
    if (thread_.joinable() && !thread_.joinWithin(std::chrono::milliseconds(2000))) {
        log("CommentScheduler did not end\n");
    }
}

BalloonChanges CommentScheduler::step() {
    const int64_t position = position_ ? position_() : -1;
    std::vector<uint64_t> active;
    // A negative position, or one beyond the 32-bit range the store takes, leaves active empty.
    // Example: position -1 gives no active keys, so every key in shown_ moves to close.
    if (position >= 0 && position <= int64_t(UINT32_MAX)) {
        active = store_.activeAt(static_cast<uint32_t>(position));
    }
    BalloonChanges changes;
    // Taken only after the store query, so the store is read without holding lock_.
    std::lock_guard lock(lock_);
    for (const uint64_t key : active) {
        if (shown_.insert(key).second) {
            changes.show.push_back(key);
        }
    }
    // Each shown key is searched for linearly in active, so a pass costs shown times active
    // comparisons.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (std::find(active.begin(), active.end(), *it) == active.end()) {
            changes.close.push_back(*it);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    return changes;
}

void CommentScheduler::forget(uint64_t key) {
    std::lock_guard lock(lock_);
    shown_.erase(key);
}

// Only h is clamped, to 20..400, before placing; w is used as given. Modes 0 and 1 put the balloon
// above the tip, modes 2 and 3 below it, and modes 0 and 3 shift it left by its width. Example:
// mode 0, tip (100, 200), w 150, h 500 clamps h to 400 and gives (100 - 150 + 12, 200 - 400 + 10)
// = (-38, -190). Any mode other than 1 to 3 is placed as mode 0.
BalloonTopLeft balloonTopLeft(int mode, int tip_x, int tip_y, int w, int h) {
    h = std::clamp(h, kMinBalloonHeight, kMaxBalloonHeight);
    switch (mode) {
    case 1:
        return {tip_x - 24, tip_y - h + 10};
    case 2:
        return {tip_x - 36, tip_y};
    case 3:
        return {tip_x - w + 36, tip_y};
    default:
        return {tip_x - w + 12, tip_y - h + 10};
    }
}

} // namespace sonavirex::app
