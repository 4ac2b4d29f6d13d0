#pragma once

// Connection timings for an emulated array in tests and benches: the pauses
// that give a real device time to settle shrink to a few milliseconds, so a
// start, a restart or a hot-plug takes no longer than the code it runs.

#include "device/connection/connection_settings.h"

namespace sonavirex::test {

inline device::ConnectionTimings quickConnectionTimings() {
    device::ConnectionTimings t;
    t.configure_pause_ms = 1;
    t.close_pause_before_ms = 0;
    t.close_pause_after_ms = 0;
    t.thread_start_pause_ms = 1;
    t.initialise_end_pause_ms = 1;
    t.stop_settle_ms = 10;
    t.hotplug_debounce_ms = 50;
    t.restart_first_pause_ms = 10;
    t.restart_after_reset_ms = 10;
    t.restart_retry_ms = 20;
    t.restart_limit_ms = 3000;
    t.restart_success_pause_ms = 1;
    return t;
}

} // namespace sonavirex::test
