#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sonavirex::platform {

// An event that releases one waiter and then resets itself. A set() with no
// waiter stays pending until the next wait.
class AutoResetEvent {
public:
    void set();

    // True when the event was set within the time-out (and is now reset).
    // what names the wait for a thread that must not wait (no_wait_thread.h).
    bool waitFor(std::chrono::milliseconds timeout, const char* what = "an event");

    // As waitFor, and logs "what" when the time-out runs out.
    bool waitOrReport(std::chrono::milliseconds timeout, const char* what);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false; // guarded by mutex_
};

} // namespace sonavirex::platform
