#pragma once

// What the window benches share: spinning the Qt event loop until a
// condition holds (bounded), elapsed milliseconds, and the median.

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace sonavirex::bench {

using Clock = std::chrono::steady_clock;

inline bool spinUntil(const std::function<bool()>& done, double limit_s) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit_s);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace sonavirex::bench
