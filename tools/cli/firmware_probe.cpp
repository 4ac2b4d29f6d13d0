/*
 * Reads the firmware version word of each device in a layout by connecting a device manager over
 * the transport for at most the given budget. The first half of the budget waits for idle devices
 * to report their status, and the rest runs the stream until every device has reported. The
 * manager is always shut down before the versions are returned.
 */
#include "tools/cli/firmware_probe.h"

#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "device/connection/device_manager.h"
#include "platform/bounded_wait.h"

namespace sonavirex::cli {
namespace {

using namespace std::chrono_literals;

// Copies each device's last reported version into out and reports whether every device has one. A
// device with no status keeps any value found earlier, so repeated polls only add versions.
bool allReported(const device::DeviceManager& manager, ArrayFirmware& out) {
    bool all = true;
    for (size_t d = 0; d < out.versions.size(); ++d) {
        device::StatusPacket status;
        if (manager.parser().lastStatus(int(d), status)) {
            out.versions[d] = status.firmware_version;
        } else {
            all = false;
        }
    }
    return all;
}

} // namespace

ArrayFirmware probeArrayFirmware(device::UsbTransport& transport, const array::ArrayLayout& layout,
                                 std::chrono::milliseconds budget) {
    ArrayFirmware out;
    // A negative device count gives an empty list, and allReported then returns true at once.
    out.versions.resize(size_t(std::max(layout.devices, 0)));
    array::SampleRing ring(1 << 16);
    device::DeviceManagerConfig config;
    config.layout = &layout;
    device::DeviceManager manager(transport, ring, nullptr, config);
    out.connected = manager.initialise();
    if (out.connected) {
        // Idle devices may answer at once; otherwise the stream's periodic
        // status brings the version within half a second.
        const auto half = budget / 2;
        if (!platform::pollUntil([&] { return allReported(manager, out); }, half, 10ms)) {
            manager.startStreaming();
            platform::pollUntil([&] { return allReported(manager, out); }, budget - half, 10ms);
            manager.stopStreaming();
        }
    }
    manager.shutdown();
    return out;
}

} // namespace sonavirex::cli
