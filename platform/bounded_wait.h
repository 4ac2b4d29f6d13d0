#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace sonavirex::platform {

// Every wait in the program has a bound; when one runs out it says so in the
// log ("Wait for <what> timed out after <n> ms").
void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout);

// Polls a condition with short sleeps until it holds or the time-out runs
// out. Silent: for callers that say in their own words what ran out.
template <class Condition>
bool pollUntil(Condition&& holds, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

// As pollUntil, and logs "what" when the time-out runs out.
template <class Condition>
bool waitUntil(Condition&& holds, std::chrono::milliseconds timeout, const char* what,
               std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1)) {
    if (pollUntil(holds, timeout, poll_interval)) {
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

} // namespace sonavirex::platform
