#pragma once

// The array's device slots: slot i holds device i of the array (slot 0 is
// the master). Binds a device to a slot by its serial number, opens and
// configures it, and closes it again.
//
// Threading: binding and closing run on the connecting thread under the
// connection lock; a handle changes under the device lock while no device
// thread runs. The busy counter makes a slot's threads idle while it is
// being bound; present is what the queries read.

#include "device/connection/connection_settings.h"
#include "device/protocol/command_sender.h"
#include "device/usb_transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sonavirex::device {

// The channel mask of a gain command for every ADC of a device.
inline constexpr uint16_t kAllGainChannels = 0xFFFF;

struct DeviceSlot {
    std::atomic<int> busy{0};
    std::atomic<bool> present{false};
    std::unique_ptr<UsbDeviceHandle> handle; // changed under the device lock with no thread running
    UsbDeviceDescriptor descriptor{};
    CommandSender sender; // the slot's control thread only
    std::mutex gain_lock;
    uint16_t gain_pending = 0; // guarded by gain_lock
    std::array<uint8_t, 16> gains{};
};

class DeviceSlots {
public:
    static constexpr int kSlots = 8;

    DeviceSlots(UsbTransport& transport, const DeviceManagerConfig& config)
        : transport_(transport), config_(config) {}

    // Binds the first device that qualifies for the slot (closing the slot
    // first when it has a handle). device_count tells whether serials must
    // tell devices apart.
    bool open(int slot, const array::ArrayLayout& layout, int device_count);
    void close(int slot);
    void closeAll();
    // Resets every array device on the bus (before a restart).
    void resetArrayDevices();

    bool hasHandle(int slot) const;
    bool allHaveHandles(int count) const;
    void setGains(int slot, const std::array<uint8_t, 16>& gains);

    DeviceSlot& operator[](int slot) { return slots_[static_cast<size_t>(slot)]; }

private:
    bool boundElsewhere(const UsbDeviceDescriptor& d, int slot) const;

    UsbTransport& transport_;
    const DeviceManagerConfig& config_;
    mutable std::mutex device_lock_; // slot handles while they change
    std::array<DeviceSlot, kSlots> slots_;
};

} // namespace sonavirex::device
