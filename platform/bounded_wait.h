#pragma once

#include "platform/no_wait_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace sonavirex::platform {

// Every wait in the program has a bound; when one runs out it says so in the
// log ("Wait for <what> timed out after <n> ms"). Each wait below names what
// it waits for, and reports itself when called on a thread that must not
// wait (see no_wait_thread.h).
void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout);

namespace detail {
template <class Condition>
bool pollWithin(Condition& holds, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll_interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}
} // namespace detail

// Polls a condition with short sleeps until it holds or the time-out runs
// out. Silent: for callers that say in their own words what ran out.
template <class Condition>
bool pollUntil(Condition&& holds, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1)) {
    noteWait("a polled condition");
    return detail::pollWithin(holds, timeout, poll_interval);
}

// As pollUntil, and logs "what" when the time-out runs out.
template <class Condition>
bool waitUntil(Condition&& holds, std::chrono::milliseconds timeout, const char* what,
               std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1)) {
    noteWait(what);
    if (detail::pollWithin(holds, timeout, poll_interval)) {
        return true;
    }
    reportWaitTimeout(what, timeout);
    return false;
}

// Waits until a flag holds the expected value (logged when the time-out runs
// out). Threads start and stop through such flags.
bool waitForFlag(const std::atomic<bool>& flag, bool expected, std::chrono::milliseconds timeout,
                 const char* what,
                 std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1));

// A pause: lets a device or a thread settle, or paces a polling loop.
void sleepFor(std::chrono::milliseconds duration, const char* what);

// Takes the mutex within the limit (polled: timed mutexes are not understood
// by every thread checker). The lock does not own the mutex when the limit
// ran out; the caller says so in its own words.
std::unique_lock<std::mutex> lockWithin(std::mutex& mutex, std::chrono::milliseconds limit,
                                        const char* what);

} // namespace sonavirex::platform
