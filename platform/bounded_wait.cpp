/*
 * Holds the out-of-line parts of the bounded waits: the time-out log line, the flag wait, the
 * named sleep and the polled mutex lock.
 */
#include "bounded_wait.h"

#include "log_hook.h"
#include "no_wait_thread.h"

#include <thread>

namespace sonavirex::platform {

void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout) {
    platformLog("Wait for %s timed out after %lld ms\n", what,
                static_cast<long long>(timeout.count()));
}

bool waitForFlag(const std::atomic<bool>& flag, bool expected, std::chrono::milliseconds timeout,
                 const char* what, std::chrono::milliseconds poll_interval) {
    // An acquire load, so whatever was written before a release store of the flag is visible once
    // the value matches.
    return waitUntil([&] { return flag.load(std::memory_order_acquire) == expected; }, timeout,
                     what, poll_interval);
}

void sleepFor(std::chrono::milliseconds duration, const char* what) {
    // The wait is noted even when the duration is zero, so a no-wait thread is still reported.
    noteWait(what);
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

std::unique_lock<std::mutex> lockWithin(std::mutex& mutex, std::chrono::milliseconds limit,
                                        const char* what) {
    noteWait(what);
    std::unique_lock lock(mutex, std::defer_lock);
    auto taken = [&] { return lock.try_lock(); };
    // try_lock is retried every millisecond until the limit; the poll's result is not needed
    // because the returned lock's owns_lock() tells the caller.
    detail::pollWithin(taken, limit, std::chrono::milliseconds(1));
    return lock;
}

} // namespace sonavirex::platform
