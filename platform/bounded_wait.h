#pragma once

#include <atomic>
#include <chrono>

namespace sonavirex::platform {

// Every wait in the program has a bound; when one runs out it says so in the
// log ("Wait for <what> timed out after <n> ms").
void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout);

// Polls a flag with short sleeps until it holds the expected value or the
// time-out runs out (then logged). Threads start and stop through such flags.
bool waitForFlag(const std::atomic<bool>& flag, bool expected, std::chrono::milliseconds timeout,
                 const char* what,
                 std::chrono::milliseconds poll_interval = std::chrono::milliseconds(1));

} // namespace sonavirex::platform
