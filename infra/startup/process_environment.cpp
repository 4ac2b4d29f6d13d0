/*
 * Applies two start-up settings. applyTimerResolution clamps the timer value and logs it beside
 * the monotonic clock's measured resolution. ProcessPriority turns a priority kind into a
 * nice-value plan, stepping down from real time to high to normal when the plan from
 * platform::decidePriorities does not allow the wanted level.
 */
#include "process_environment.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <ctime>

namespace sonavirex {

int applyTimerResolution(int setting) {
    timespec resolution{};
    const int real_ns =
        ::clock_getres(CLOCK_MONOTONIC, &resolution) == 0
            ? static_cast<int>(resolution.tv_sec * 1'000'000'000 + resolution.tv_nsec)
            : 0;
    if (setting == 0) {
        log("TimerRes=%ins (MaxRes:%ins)\r\n", real_ns, real_ns);
        return 0;
    }
    // Example: 50 becomes 100, and 10000 becomes 5000. A setting of 0 has already returned
    // unchanged.
    const int limited = std::clamp(setting, 100, 5000);
    log("TimerRes=%ins\r\n", limited);
    log("Real Res[ns]=%i\n", real_ns);
    return limited;
}

const platform::PriorityPlan& ProcessPriority::set(int kind) {
    log("SetPriorityClass #%i\n", kind);
    // Any kind other than 1 or 2 counts as normal, so 7 and 0 share the cached plan. Because kind_
    // starts at -1, the first call always decides.
    const int wanted = kind == 2 || kind == 1 ? kind : 0;
    if (wanted == kind_) {
        return plan_;
    }
    platform::PriorityPlan plan = platform::decidePriorities();
    int granted = wanted;
    if (granted == 2) {
        if (plan.device_nice <= platform::kWantedRealTimeNice) {
            log("SetPriorityClass RealTime OK!\n");
        } else {
            log("SetPriorityClass RealTime FAIL!\n");
            granted = 1;
        }
    }
    if (granted == 1) {
        if (plan.device_nice < plan.normal_nice) {
            log("SetPriorityClass High OK!\n");
        } else {
            log("SetPriorityClass High FAIL!\n");
            granted = 0;
        }
    }
    if (granted == 0) {
        // Normal: everyone at the process's own value, workers below it.
        plan.device_nice = plan.normal_nice;
        plan.audio_nice = plan.normal_nice;
        log("SetPriorityClass Normal OK!\n");
    }
    // The requested kind is stored, not the granted one. A later call with the same kind therefore
    // returns the cached fallback plan without checking again.
    kind_ = wanted;
    plan_ = plan;
    return plan_;
}

} // namespace sonavirex
