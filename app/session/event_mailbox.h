#pragma once

// The session controller's mailbox: any thread posts, the owner drains on its
// own thread. The wake-up callback only notifies (the window queues a call to
// itself, the headless tool signals a condition variable) and never calls
// back in. Map-ready events coalesce: while one is waiting, later ones are
// counted and dropped, so a slow window never falls behind the engine.

#include "app/session/session_event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace sonavirex::app {

class EventMailbox {
public:
    // Called after each post that queued something; any thread.
    void setWakeup(std::function<void()> wakeup);

    // Any thread. False while closed (after close(), nothing is queued).
    bool post(const SessionEvent& event);

    // Owner thread: everything queued so far, in order.
    std::vector<SessionEvent> drain();

    // No more posts are taken (the window has no handle any more).
    void close();
    void open();

    uint64_t coalescedMapEvents() const { return coalesced_.load(std::memory_order_relaxed); }
    size_t pending() const;

private:
    mutable std::mutex lock_;
    std::deque<SessionEvent> queue_; // guarded by lock_
    bool map_ready_queued_ = false;  // guarded by lock_
    bool closed_ = false;            // guarded by lock_
    std::function<void()> wakeup_;   // guarded by lock_ (copied out before the call)
    std::atomic<uint64_t> coalesced_{0};
};

} // namespace sonavirex::app
