/*
 * Watches USB arrivals and removals and turns a burst of them into one change, taken only after
 * the bus has been quiet for quiet_ms. The hotplug callback only stamps the time of the change,
 * sets the pending flag, logs and notifies events. takeQuietChange is polled by the caller and
 * clears the flag once no newer change came within the quiet time.
 */
#include "device/connection/hotplug_watch.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

namespace sonavirex::device {

HotplugWatch::HotplugWatch(UsbTransport& transport, DeviceEvents* events, int quiet_ms)
    : transport_(transport), events_(events), quiet_ms_(quiet_ms) {}

HotplugWatch::~HotplugWatch() {
    disable();
}

bool HotplugWatch::enable() {
    // A positive registration means already registered, so a repeated enable does nothing.
    if (registration_ > 0) {
        return true;
    }
    registration_ = transport_.registerHotplug([this](const UsbDeviceDescriptor& d,
                                                      HotplugEvent event) {
        // Only note the change: the main timer acts once the bus is quiet.
        last_change_ticks_.store(platform::steadyTicks());
        change_pending_.store(true);
        log("USB device %04x:%04x %s (bus %i device %i)\n", d.vendor_id, d.product_id,
            event == HotplugEvent::Arrived ? "arrived" : "left", d.bus_number, d.device_address);
        if (events_ != nullptr) {
            events_->audioDevicesChanged();
        }
    });
    // A registration of zero or less means the transport refused it.
    if (registration_ <= 0) {
        log("RegDevNotifications USB_DEVICE: FAIL\n");
        return false;
    }
    log("RegDevNotifications USB_DEVICE: SUCCESS\n");
    return true;
}

void HotplugWatch::disable() {
    if (registration_ > 0) {
        transport_.deregisterHotplug(registration_);
        // Set to -1 so a second disable, or the destructor after disable, does not deregister
        // again.
        registration_ = -1;
    }
}

bool HotplugWatch::takeQuietChange() {
    if (!change_pending_.load()) {
        return false;
    }
    const int64_t quiet_since = last_change_ticks_.load();
    // With quiet_ms 500 and the last change 300 ms ago this returns false and the change stays
    // pending.
    if (platform::steadyTicks() - quiet_since < platform::ticksFromMs(quiet_ms_)) {
        return false;
    }
    // A change that came meanwhile moved the deadline: keep waiting for it.
    bool expected = true;
    return last_change_ticks_.load() == quiet_since &&
           change_pending_.compare_exchange_strong(expected, false);
}

} // namespace sonavirex::device
