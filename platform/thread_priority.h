#pragma once

#include <string_view>

namespace sonavirex::platform {

// What a thread does decides its nice value. Engine workers yield to the
// device and audio threads, which must never starve: a lost USB transfer or an
// audio underrun is audible, a late map is not.
enum class ThreadRole { Normal, EngineWorker, Device, Audio };

// Nice values per role, decided once before any worker starts. Negative values
// need CAP_SYS_NICE or an RLIMIT_NICE allowance; where neither is there, the
// device and audio threads stay at the process's own nice value.
struct PriorityPlan {
    int normal_nice = 0;
    int engine_worker_nice = 5;
    int device_nice = 0;
    int audio_nice = 0;
};

inline constexpr int kWantedRealTimeNice = -10;

// Probes (on a short-lived thread) how far below the current nice value this
// process may go, and logs the plan.
PriorityPlan decidePriorities();

int niceFor(ThreadRole role, const PriorityPlan& plan);

// Sets the calling thread's nice value for its role and returns the value
// actually in force afterwards (logged).
int applyThreadPriority(ThreadRole role, const PriorityPlan& plan);

// The calling thread's nice value.
int currentThreadNice();

// Names the calling thread for debuggers and top (at most 15 bytes are kept).
void setCurrentThreadName(std::string_view name);

} // namespace sonavirex::platform
