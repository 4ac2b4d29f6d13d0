/*
 * Turns a logical processor count, or a MaxThreads setting, into the number of worker threads,
 * always within 1..kMaxWorkerThreads.
 */
#include "worker_count.h"

#include <algorithm>
#include <cmath>

namespace sonavirex {

int automaticWorkerCount(int logical_processors) {
    const int n = std::max(logical_processors, 1);
    int count = n;
    if (n >= 4) {
        // With n = 6 this is lround(4.5) = 5, which beats n - 2 = 4; with n = 16, n - 2 = 14 beats
        // 12; with n = 100 the clamp then gives 64.
        const int three_quarters = static_cast<int>(std::lround(0.75 * n));
        count = std::max(n - 2, three_quarters);
    }
    return std::clamp(count, 1, kMaxWorkerThreads);
}

int effectiveWorkerCount(int max_threads_setting, int logical_processors) {
    if (max_threads_setting <= 0) {
        return automaticWorkerCount(logical_processors);
    }
    return std::min(max_threads_setting, kMaxWorkerThreads);
}

} // namespace sonavirex
