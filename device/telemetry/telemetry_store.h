#pragma once

// The raw telemetry of the array: written by the device threads (device 0's
// status packets) and by UsbRxThread (the tail of every 64-channel audio
// payload), read by the window thread. Every copy in or out happens under
// the lock, so a reader never sees half of one block and half of another.

#include "device/protocol/status_packet.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace sonavirex::device {

struct RawTelemetry {
    TelemetryBlock block;
    uint32_t heater_state = 0;
    bool has_heater_state = false;
    uint64_t count = 0; // telemetry blocks stored since the last clear
};

class TelemetryStore {
public:
    // From a status packet: the block and the heater word.
    void storeStatus(const TelemetryBlock& block, uint32_t heater_state);
    // From an audio payload: the block only; the heater word stays.
    void storeAudioTelemetry(const TelemetryBlock& block);

    // Copies the latest telemetry; `fresh` tells whether something arrived
    // since the last take (and is cleared by it).
    RawTelemetry take(bool& fresh);
    RawTelemetry peek() const;
    uint64_t count() const;

    void clear();

    // Polls every 10 ms until telemetry arrived or the time is up; logs
    // "WaitForTelemetry %i ms (%i)".
    bool waitForTelemetry(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex lock_;
    RawTelemetry raw_;   // guarded by lock_
    bool fresh_ = false; // guarded by lock_
};

} // namespace sonavirex::device
