#pragma once

// The array's USB access, behind one small interface with two implementations:
// libusb-1.0 for real devices and the emulated array. Results are normalised
// (see usb_result.h): byte counts, or kUsbTimeout, kUsbNotOpen, kUsbNoDevice...
//
// Threading: one handle serves several threads at once, one reader per IN
// endpoint and one writer for the command endpoint, as the device threads
// need. Enumeration, opening and hot-plug registration belong to the
// connecting thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sonavirex::device {

// What the bus tells about a device before it is opened. String indices are
// 0 when the device has no such string.
struct UsbDeviceDescriptor {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint8_t manufacturer_index = 0;
    uint8_t product_index = 0;
    uint8_t serial_index = 0;
    uint8_t bus_number = 0;
    uint8_t device_address = 0;
};

class UsbDeviceHandle {
public:
    virtual ~UsbDeviceHandle() = default;

    // ASCII text of a string descriptor, NUL-terminated in buffer; its length
    // (> 0) or a negative code.
    virtual int getStringSimple(uint8_t index, char* buffer, size_t capacity) = 0;

    virtual int setConfiguration(int configuration) = 0;
    virtual int claimInterface(int interface_number) = 0;
    virtual int setAltInterface(int interface_number, int alternate_setting) = 0;
    virtual int releaseInterface(int interface_number) = 0;

    // Bulk transfers: the number of bytes moved, or a negative code. A read
    // returns what one transfer delivered, which may be less than length.
    virtual int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, int timeout_ms) = 0;
    virtual int bulkRead(uint8_t endpoint, uint8_t* data, int length, int timeout_ms) = 0;

    // Resets the device (it re-enumerates with fresh state); 0 or negative.
    virtual int reset() = 0;
};

enum class HotplugEvent { Arrived, Left };

// Called on the transport's own thread (or the thread that caused the change);
// it must only take note and wake its owner, never call back into the transport.
using HotplugCallback = std::function<void(const UsbDeviceDescriptor&, HotplugEvent)>;

class UsbTransport {
public:
    virtual ~UsbTransport() = default;

    // Every device on every bus, in bus order.
    virtual std::vector<UsbDeviceDescriptor> enumerate() = 0;

    // An open handle, or null when the device cannot be opened (gone, busy).
    virtual std::unique_ptr<UsbDeviceHandle> open(const UsbDeviceDescriptor& device) = 0;
    // Why the last open() returned null (a code of usb_result.h,
    // kUsbAccessDenied when the user may not open it); 0 when the transport
    // cannot tell.
    virtual int lastOpenError() const { return 0; }

    // A registration id (> 0), or a negative code when hot-plug is not
    // available; deregistering an unknown id does nothing.
    virtual int registerHotplug(HotplugCallback callback) = 0;
    virtual void deregisterHotplug(int registration) = 0;
};

} // namespace sonavirex::device
