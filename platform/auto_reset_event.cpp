/*
 * Implements the auto-reset event with a mutex, a condition variable and a flag; the flag is
 * changed only under the mutex.
 */
#include "auto_reset_event.h"

#include "bounded_wait.h"
#include "no_wait_thread.h"

namespace sonavirex::platform {

void AutoResetEvent::set() {
    {
        // The flag is set under the lock so a waiter checking its predicate cannot miss it; the
        // notify follows once the lock is released.
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signalled_.notify_one();
}

bool AutoResetEvent::waitFor(std::chrono::milliseconds timeout, const char* what) {
    noteWait(what);
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a set() that came before this wait.
    if (!signalled_.wait_for(lock, timeout, [this] { return set_; })) {
        return false;
    }
    // Clearing the flag while still holding the lock lets only one waiter consume each set().
    set_ = false;
    return true;
}

bool AutoResetEvent::waitOrReport(std::chrono::milliseconds timeout, const char* what) {
    if (waitFor(timeout, what)) {
        return true;
    }
    reportWaitTimeout(what, timeout);
    return false;
}

} // namespace sonavirex::platform
