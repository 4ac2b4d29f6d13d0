#pragma once

// Hot-plug: notes every USB device that comes or goes and says when the bus
// has been quiet long enough to reconnect the array. A later change moves
// the moment on.
//
// Threading: the transport's hot-plug thread notes changes; the main timer
// asks takeQuietChange().

#include "device/connection/device_events.h"
#include "device/usb_transport.h"

#include <atomic>
#include <cstdint>

namespace sonavirex::device {

class HotplugWatch {
public:
    HotplugWatch(UsbTransport& transport, DeviceEvents* events, int quiet_ms);
    ~HotplugWatch();
    HotplugWatch(const HotplugWatch&) = delete;
    HotplugWatch& operator=(const HotplugWatch&) = delete;

    // Registers with the transport (logged). True when registered.
    bool enable();
    // Deregisters; idempotent.
    void disable();

    bool changePending() const { return change_pending_.load(); }
    // True, once, when a change is pending and the bus has been quiet since.
    bool takeQuietChange();

private:
    UsbTransport& transport_;
    DeviceEvents* events_;
    const int quiet_ms_;
    int registration_ = -1;
    std::atomic<bool> change_pending_{false};
    std::atomic<int64_t> last_change_ticks_{0};
};

} // namespace sonavirex::device
