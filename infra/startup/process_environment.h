#pragma once

#include "platform/thread_priority.h"

namespace sonavirex {

// The timer-resolution setting ("WinSysTimer"/"Res[ns]"): 0 leaves the
// system alone, anything else is limited to 100..5000. Linux timers need no
// request; the value is logged ("TimerRes=%ins") beside the resolution the
// monotonic clock really has ("Real Res[ns]=%i"). Returns the limited value.
int applyTimerResolution(int setting);

// Process priority kinds: 2 real time, 1 high, anything else normal.
//
// Linux has per-thread nice values instead of priority classes: the kind
// decides the plan that threads take when they start (engine workers at +5,
// device and audio threads as far below 0 as the process may go). Kind 2
// asks for device and audio threads at -10; without the right to go that far
// it falls back to kind 1 (whatever lowering is allowed), and without any to
// normal. The outcome and the granted values are logged. A call with the
// kind already in force does nothing. The calling (window) thread keeps its
// own value.
class ProcessPriority {
public:
    const platform::PriorityPlan& set(int kind);
    int kind() const { return kind_; }
    const platform::PriorityPlan& plan() const { return plan_; }

private:
    int kind_ = -1;
    platform::PriorityPlan plan_;
};

} // namespace sonavirex
