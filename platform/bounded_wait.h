#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace sonavirex::platform {

// Every wait in the program has a bound; when one runs out it says so in the
// log ("Wait for <what> timed out after <n> ms"). Each wait below names what
// it waits for, and reports itself when called on a thread that must not
// wait (see no_wait_thread.h).
void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout);

// Polls a flag with short sleeps until it holds the expected value or the
// time-out runs out (then logged). Threads start and stop through such flags.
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
