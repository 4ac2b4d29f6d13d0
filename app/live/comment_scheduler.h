#pragma once

// Shows and hides the comments' balloons as the time line moves: every
// 100 ms on its own thread it compares the comments whose
// interval holds the current position with the balloons on screen and
// reports which to show and which to close. It only reports; the window
// creates and destroys the balloons on its own thread.

#include "platform/named_thread.h"
#include "storage/comments/comment_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace sonavirex::app {

struct BalloonChanges {
    std::vector<uint64_t> show;  // keys of comments whose balloon should appear
    std::vector<uint64_t> close; // keys of balloons whose comment is over
    bool any() const { return !show.empty() || !close.empty(); }
};

class CommentScheduler {
public:
    static constexpr int kPeriodMs = 100;

    // position_ms: the time line's current position, or a negative value
    // when there is none (nothing recording or playing: every balloon closes).
    using Position = std::function<int64_t()>;
    using Report = std::function<void(const BalloonChanges&)>;

    CommentScheduler(const storage::CommentStore& store, Position position, Report report);
    ~CommentScheduler();
    CommentScheduler(const CommentScheduler&) = delete;
    CommentScheduler& operator=(const CommentScheduler&) = delete;

    bool start();
    void stop();
    // One pass (the thread's; tests call it directly). The balloons it asked
    // for count as shown from then on.
    BalloonChanges step();
    // The window closed a balloon by itself (a command): it may come again.
    void forget(uint64_t key);

private:
    const storage::CommentStore& store_;
    Position position_;
    Report report_;
    std::mutex lock_;
    std::set<uint64_t> shown_; // guarded by lock_
    std::atomic<bool> stop_{false};
    platform::NamedThread thread_;
};

struct BalloonTopLeft {
    int x = 0;
    int y = 0;
};
inline constexpr int kMinBalloonHeight = 20;
inline constexpr int kMaxBalloonHeight = 400;

// Where a balloon of w x h pixels lies for its mode, with its tip at
// (tip_x, tip_y) in window pixels.
BalloonTopLeft balloonTopLeft(int mode, int tip_x, int tip_y, int w, int h);

} // namespace sonavirex::app
