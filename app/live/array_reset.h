#pragma once

// Resets every array device on the bus (each re-enumerates with fresh
// state), one report line per device: "RESET <serial>: <result>".

#include "device/usb_transport.h"

#include <string>
#include <vector>

namespace sonavirex::app {

struct ArrayResetResult {
    std::vector<std::string> lines; // "RESET SX64R#0001: OK\n", one per array device
    int devices = 0;                // array devices seen
    int succeeded = 0;              // of those, reset
    // True only when at least one device was reset and none failed.
    bool ok() const { return succeeded > 0 && succeeded == devices; }
};

ArrayResetResult resetArrays(device::UsbTransport& bus);

} // namespace sonavirex::app
