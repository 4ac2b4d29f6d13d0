#pragma once

// Polls a condition until it holds or the limit passes; every wait in a test
// is bounded, so a fault shows as a failed expectation instead of a hang.

#include <chrono>
#include <thread>

namespace sonavirex::test {

template <typename Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace sonavirex::test
