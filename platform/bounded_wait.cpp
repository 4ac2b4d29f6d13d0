#include "bounded_wait.h"

#include "log_hook.h"

namespace sonavirex::platform {

void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout) {
    platformLog("Wait for %s timed out after %lld ms\n", what,
                static_cast<long long>(timeout.count()));
}

bool waitForFlag(const std::atomic<bool>& flag, bool expected, std::chrono::milliseconds timeout,
                 const char* what, std::chrono::milliseconds poll_interval) {
    return waitUntil([&] { return flag.load(std::memory_order_acquire) == expected; }, timeout,
                     what, poll_interval);
}

} // namespace sonavirex::platform
