#pragma once

namespace sonavirex {

inline constexpr int kMaxWorkerThreads = 64;

// The worker count chosen from n logical processors: all of them below 4,
// otherwise the larger of n - 2 and three quarters of n (halves rounded away
// from zero), limited to 1..64. Leaves room for the device and window threads
// on small machines without idling most of a large one.
int automaticWorkerCount(int logical_processors);

// The count the worker pool uses for a "MaxThreads" value: 0 or less means
// automatic, anything else is limited to 1..64.
int effectiveWorkerCount(int max_threads_setting, int logical_processors);

} // namespace sonavirex
