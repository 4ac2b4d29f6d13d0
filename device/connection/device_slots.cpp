/*
 * Binds array devices to the eight slots, configures them, and closes or resets them. open()
 * raises the slot's busy counter for the whole bind so the slot's device threads sit idle, then
 * walks the bus listing and publishes a configured handle together with present, the flag the
 * queries read. close() undoes this under the same device lock. Pauses between USB steps go
 * through the platform's sleep.
 */
#include "device/connection/device_slots.h"

#include "device/connection/array_identification.h"
#include "device/protocol/protocol_constants.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <chrono>

namespace sonavirex::device {
namespace {

// Through the platform, so that a call from a thread that must not wait
// (the window's) is reported.
void pauseMs(int ms) {
    platform::sleepFor(std::chrono::milliseconds(ms), "a USB device pause");
}

} // namespace

// Two descriptors name the same device when both bus number and device address agree; only slots
// that hold a handle count, and the slot being bound is excluded.
bool DeviceSlots::boundElsewhere(const UsbDeviceDescriptor& d, int slot) const {
    for (int s = 0; s < kSlots; ++s) {
        const DeviceSlot& other = slots_[static_cast<size_t>(s)];
        if (s != slot && other.handle && other.descriptor.bus_number == d.bus_number &&
            other.descriptor.device_address == d.device_address) {
            return true;
        }
    }
    return false;
}

bool DeviceSlots::open(int s, const array::ArrayLayout& layout, int device_count) {
    DeviceSlot& slot = (*this)[s];
    // Raised before the old handle is closed and lowered on both returns, so the slot's threads
    // wait instead of using a handle that is changing.
    slot.busy.fetch_add(1);
    if (slot.handle) {
        close(s);
    }
    const ConnectionTimings& t = config_.timings;
    const ArrayDeviceRules rules{layout.family, s, device_count, config_.maker};
    for (const UsbDeviceDescriptor& d : transport_.enumerate()) {
        // Ids come with the bus listing: nothing else is opened, and a device
        // already bound to another slot is left alone.
        if (!isArrayDescriptor(d) || boundElsewhere(d, s)) {
            continue;
        }
        std::unique_ptr<UsbDeviceHandle> handle = transport_.open(d);
        if (!handle) {
            log("[%i] usb_open failed (bus %i device %i): check the udev rule for %04x:%04x and "
                "membership of its group\n",
                s, d.bus_number, d.device_address, kArrayVendorId, kArrayProductId);
            continue;
        }
        DeviceStrings strings;
        if (!readDeviceStrings(*handle, d, strings) || !matchesArrayDevice(strings, rules)) {
            continue;
        }
        // A negative result skips this device; its handle is dropped when the loop moves on.
        const int configured = handle->setConfiguration(kUsbConfiguration);
        log("[%i] usb_set_configuration %i\r\n", s, configured);
        if (configured < 0) {
            continue;
        }
        pauseMs(t.configure_pause_ms);
        if (handle->claimInterface(kUsbInterface) < 0) {
            log("[%i] usb_claim_interface failed\n", s);
            continue;
        }
        pauseMs(t.configure_pause_ms);
        if (handle->setAltInterface(kUsbInterface, kUsbAltSetting) < 0) {
            log("[%i] usb_set_altinterface failed\n", s);
            // Only this step has a claimed interface to give back before the handle is dropped.
            handle->releaseInterface(kUsbInterface);
            continue;
        }
        pauseMs(t.configure_pause_ms);
        log("[%i] TrelmorisUSB Found!\n", s);
        {
            // Handle, descriptor and present change together under the device lock.
            std::lock_guard lock(device_lock_);
            slot.handle = std::move(handle);
            slot.descriptor = d;
            slot.present.store(true);
        }
        slot.busy.fetch_sub(1);
        return true;
    }
    slot.busy.fetch_sub(1);
    return false;
}

void DeviceSlots::close(int s) {
    DeviceSlot& slot = (*this)[s];
    pauseMs(config_.timings.close_pause_before_ms);
    std::unique_ptr<UsbDeviceHandle> closing;
    {
        // The handle is moved out under the lock and destroyed after it, so device_lock_ is not
        // held while the handle closes. The pause before the lock runs even when the slot turns
        // out to be empty.
        std::lock_guard lock(device_lock_);
        if (!slot.handle) {
            return;
        }
        slot.handle->releaseInterface(kUsbInterface);
        slot.present.store(false);
        closing = std::move(slot.handle);
        slot.descriptor = {};
    }
    closing.reset();
    pauseMs(config_.timings.close_pause_after_ms);
}

void DeviceSlots::closeAll() {
    for (int s = 0; s < kSlots; ++s) {
        if ((*this)[s].handle) {
            close(s);
        }
    }
}

void DeviceSlots::resetArrayDevices() {
    for (const UsbDeviceDescriptor& d : transport_.enumerate()) {
        if (!isArrayDescriptor(d)) {
            continue;
        }
        // Each array device is opened only for the reset, and its handle is dropped at the end of
        // the if; no slot is touched.
        if (auto handle = transport_.open(d)) {
            log("USB reset bus %i device %i: %i\n", d.bus_number, d.device_address,
                handle->reset());
        }
    }
}

bool DeviceSlots::hasHandle(int slot) const {
    if (slot < 0 || slot >= kSlots) {
        return false;
    }
    return slots_[static_cast<size_t>(slot)].present.load();
}

bool DeviceSlots::allHaveHandles(int count) const {
    for (int s = 0; s < count; ++s) {
        if (!hasHandle(s)) {
            return false;
        }
    }
    // With count 0 the loop checks nothing and the result is false; with count 3, slots 0, 1 and 2
    // must all be present.
    return count > 0;
}

void DeviceSlots::setGains(int slot, const std::array<uint8_t, 16>& gains) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    DeviceSlot& s = (*this)[slot];
    std::lock_guard lock(s.gain_lock);
    s.gains = gains;
    // The full mask marks every channel pending; the slot's control thread takes and clears it, so
    // gains set twice before it runs send only the latest values.
    s.gain_pending = kAllGainChannels;
}

} // namespace sonavirex::device
