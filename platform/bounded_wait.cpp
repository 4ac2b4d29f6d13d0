#include "bounded_wait.h"

#include "log_hook.h"

#include <thread>

namespace sonavirex::platform {

void reportWaitTimeout(const char* what, std::chrono::milliseconds timeout) {
    platformLog("Wait for %s timed out after %lld ms\n", what,
                static_cast<long long>(timeout.count()));
}

bool waitForFlag(const std::atomic<bool>& flag, bool expected, std::chrono::milliseconds timeout,
                 const char* what, std::chrono::milliseconds poll_interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (flag.load(std::memory_order_acquire) != expected) {
        if (std::chrono::steady_clock::now() >= deadline) {
            reportWaitTimeout(what, timeout);
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

} // namespace sonavirex::platform
