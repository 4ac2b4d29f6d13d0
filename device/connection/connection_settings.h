#pragma once

// How the device manager works: the array model, the sample rate, the maker
// string, the priorities and every pause and limit of connecting,
// streaming and restarting (tests shorten them).

#include "array/layouts/array_layouts.h"
#include "device/protocol/protocol_constants.h"
#include "device/receive/reorder_join.h"
#include "platform/thread_priority.h"

#include <cstdint>
#include <string>

namespace sonavirex::device {

struct ConnectionTimings {
    int configure_pause_ms = 50; // after set-configuration, claim and alternate setting
    int close_pause_before_ms = 30;
    int close_pause_after_ms = 50;
    int thread_start_pause_ms = 10;
    int thread_start_limit_ms = 1000; // a device thread that does not start by then is given up
    int initialise_end_pause_ms = 60; // before the Ready / not-ready message
    int barrier_limit_ms = 1000;      // flush and start barriers of the device threads
    int start_limit_ms = 1500;        // start / stop streaming waits for every thread
    int stop_settle_ms = 1000;        // after stop streaming
    int shutdown_limit_ms = 5000;     // device threads to end
    int hotplug_debounce_ms = 10000;  // after the last device change
    int restart_first_pause_ms = 2000;
    int restart_after_reset_ms = 1000;
    int restart_retry_ms = 500;
    int restart_limit_ms = 30000;
    int restart_success_pause_ms = 100;
};

struct DeviceManagerConfig {
    const array::ArrayLayout* layout = nullptr; // null: the 64-channel array
    uint32_t sample_rate = 48000;
    std::string maker = kArrayMakerString;
    bool verbose = false;
    platform::PriorityPlan priorities;
    ConnectionTimings timings;
    ReorderJoinLimits join_limits;
};

} // namespace sonavirex::device
