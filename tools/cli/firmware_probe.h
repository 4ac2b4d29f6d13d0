#pragma once

// The firmware version words of an array's devices. A device reports its
// version only in status packets, so the probe connects through the device
// manager for a bounded moment (streaming briefly when the idle devices stay
// silent), reads each device's last status and disconnects again.

#include "device/usb_transport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonavirex::array {
struct ArrayLayout;
}

namespace sonavirex::cli {

struct ArrayFirmware {
    bool connected = false;
    // One entry per device of the layout; empty when the device did not
    // report in time.
    std::vector<std::optional<uint32_t>> versions;
};

ArrayFirmware probeArrayFirmware(device::UsbTransport& transport, const array::ArrayLayout& layout,
                                 std::chrono::milliseconds budget);

} // namespace sonavirex::cli
