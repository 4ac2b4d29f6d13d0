/*
 * Decides and applies nice values per thread role on Linux. decidePriorities reads the caller's
 * nice value, derives the engine-worker value from it and probes on a throw-away thread how low
 * the device and audio threads may go. Each thread then calls applyThreadPriority with that plan,
 * which sets its own nice value through setpriority on its kernel thread id and logs the value
 * granted.
 */
#include "thread_priority.h"

#include "log_hook.h"
#include "named_thread.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonavirex::platform {

namespace {

pid_t threadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The switch has no default, so the compiler can warn when a role is added; Normal falls through
// to the shared return.
const char* roleName(ThreadRole role) {
    switch (role) {
    case ThreadRole::EngineWorker:
        return "engine worker";
    case ThreadRole::Device:
        return "device";
    case ThreadRole::Audio:
        return "audio";
    case ThreadRole::Normal:
        break;
    }
    return "normal";
}

// On Linux the nice value belongs to the thread, not to the process.
bool setThreadNice(int nice) {
    return ::setpriority(PRIO_PROCESS, threadId(), nice) == 0;
}

} // namespace

int currentThreadNice() {
    // getpriority may legitimately return -1, so errno is cleared first and checked afterwards; on
    // failure the value is taken as 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, threadId());
    return errno == 0 ? nice : 0;
}

PriorityPlan decidePriorities() {
    PriorityPlan plan;
    const int base = currentThreadNice();
    plan.normal_nice = base;
    // Nice values end at 19: a base of 0 gives 5, a base of 16 gives 19.
    plan.engine_worker_nice = std::min(base + 5, 19);

    // Try the wanted value on a throw-away thread so the caller is not touched.
    int lowest = base;
    NamedThread probe;
    probe.start({"PriorityProbe", ThreadRole::Normal, {}, {}}, [&] {
        if (setThreadNice(kWantedRealTimeNice)) {
            lowest = kWantedRealTimeNice;
            return;
        }
        rlimit limit{};
        if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            // RLIMIT_NICE holds 20 minus the lowest allowed nice value, so a limit of 25 allows
            // -5; a value not below base is not tried.
            const int allowed = 20 - static_cast<int>(limit.rlim_cur);
            if (allowed < base && setThreadNice(allowed)) {
                lowest = allowed;
            }
        }
    });
    // The probe writes lowest by reference, so it is read only after join.
    probe.join();

    // max keeps the device and audio values at or above kWantedRealTimeNice.
    plan.device_nice = std::max(lowest, kWantedRealTimeNice);
    plan.audio_nice = plan.device_nice;
    platformLog("Priorities: nice %d normal, %d engine workers, %d device, %d audio\n",
                plan.normal_nice, plan.engine_worker_nice, plan.device_nice, plan.audio_nice);
    return plan;
}

int niceFor(ThreadRole role, const PriorityPlan& plan) {
    switch (role) {
    case ThreadRole::EngineWorker:
        return plan.engine_worker_nice;
    case ThreadRole::Device:
        return plan.device_nice;
    case ThreadRole::Audio:
        return plan.audio_nice;
    case ThreadRole::Normal:
        break;
    }
    return plan.normal_nice;
}

int applyThreadPriority(ThreadRole role, const PriorityPlan& plan) {
    const int wanted = niceFor(role, plan);
    const bool ok = setThreadNice(wanted);
    // The value is read back rather than assumed, since setpriority may refuse it; the log and the
    // result show what is in force.
    const int granted = currentThreadNice();
    platformLog("Thread priority %s: nice %d wanted, %d granted%s\n", roleName(role), wanted,
                granted, ok ? "" : " (refused)");
    return granted;
}

// pthread_setname_np refuses names longer than 15 bytes, so the name is cut first instead of being
// left unset.
void setCurrentThreadName(std::string_view name) {
    // The kernel keeps 15 bytes and a terminator.
    const std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

} // namespace sonavirex::platform
