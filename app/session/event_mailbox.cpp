/*
 * Queues events from any thread under one mutex and hands them to the owner in order, as a batch;
 * the wake-up callback is copied out under the lock and called after it is released.
 */
#include "app/session/event_mailbox.h"

namespace sonavirex::app {

void EventMailbox::setWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(lock_);
    wakeup_ = std::move(wakeup);
}

bool EventMailbox::post(const SessionEvent& event) {
    std::function<void()> wakeup;
    {
        std::lock_guard lock(lock_);
        if (closed_) {
            return false;
        }
        // While one MapReady waits, later ones are only counted: three posts before a drain queue
        // one event and add 2 to coalesced_, and drain() clears the flag again.
        if (event.message == SessionMessage::MapReady) {
            if (map_ready_queued_) {
                coalesced_.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
            map_ready_queued_ = true;
        }
        queue_.push_back(event);
        wakeup = wakeup_;
    }
    if (wakeup) {
        wakeup();
    }
    return true;
}

std::vector<SessionEvent> EventMailbox::drain() {
    std::lock_guard lock(lock_);
    std::vector<SessionEvent> events(queue_.begin(), queue_.end());
    queue_.clear();
    map_ready_queued_ = false;
    return events;
}

void EventMailbox::close() {
    std::lock_guard lock(lock_);
    closed_ = true;
}

void EventMailbox::open() {
    std::lock_guard lock(lock_);
    closed_ = false;
}

size_t EventMailbox::pending() const {
    std::lock_guard lock(lock_);
    return queue_.size();
}

} // namespace sonavirex::app
