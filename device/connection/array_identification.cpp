/*
 * Decides whether a USB device is an array device for a given slot: first the descriptor's vendor
 * and product ids, then the manufacturer, product and serial strings. readDeviceStrings fills a
 * DeviceStrings, which matchesArrayDevice then checks against the slot's rules. A string the
 * device lacks is held as nullopt and is not counted against it, except that a multi-device array
 * needs serials. Serial checks write what they saw to the diagnostic log.
 */
#include "device/connection/array_identification.h"

#include "device/protocol/protocol_constants.h"
#include "device/usb_transport.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::device {
namespace {

constexpr size_t kStringBufferBytes = 256;

// A serial character, or ' ' where the serial is too short to have it.
char serialChar(const std::string& serial, size_t index) {
    return index < serial.size() ? serial[index] : ' ';
}

// String index 0 means the device has no such string, so out is reset and the read still counts as
// a success. A returned length of zero or less is a failure. The copied length is capped at 255
// bytes, one short of the buffer.
bool readString(UsbDeviceHandle& handle, uint8_t index, std::optional<std::string>& out) {
    if (index == 0) {
        out.reset();
        return true;
    }
    char buffer[kStringBufferBytes] = {};
    const int n = handle.getStringSimple(index, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    out.emplace(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
    return true;
}

} // namespace

bool isArrayDescriptor(const UsbDeviceDescriptor& descriptor) {
    return descriptor.vendor_id == kArrayVendorId && descriptor.product_id == kArrayProductId;
}

bool matchesArrayDevice(const DeviceStrings& strings, const ArrayDeviceRules& rules) {
    // A string that is absent passes. A string that is present must equal the expected text
    // exactly.
    if (strings.manufacturer && *strings.manufacturer != rules.maker) {
        return false;
    }
    if (strings.product && *strings.product != kArrayProductString) {
        return false;
    }
    if (!strings.serial) {
        // Nothing tells one device of a multi-device array from another.
        return rules.device_count <= 1;
    }
    const std::string& serial = *strings.serial;
    // 64-channel devices are checked only by their serial prefix. The slot digit rule below
    // applies to the other family.
    if (rules.family == array::DeviceFamily::Channels64) {
        log("[%i] Sonavirex64 SN: %s\n", rules.slot, serial.c_str());
        return serial.starts_with(kSerialPrefix64);
    }
    // serialChar prints a space for a position past the end, so a short serial can still be logged
    // before it is rejected.
    log("[%i] SN: %s [%c%c]\n", rules.slot, serial.c_str(), serialChar(serial, 7),
        serialChar(serial, 8));
    // For example, slot 1 needs a serial of at least 9 characters with the 16-channel prefix, '#'
    // at index 7 and '1' at index 8. The size test comes first, so indexes 7 and 8 are only read
    // when they exist.
    const bool ok = serial.size() >= 9 && serial.starts_with(kSerialPrefix16) && serial[7] == '#' &&
                    serial[8] == static_cast<char>('0' + rules.slot);
    if (ok) {
        if (rules.slot == 0) {
            log("[%i] MASTER SN: %s [%c%c]\n", rules.slot, serial.c_str(), serial[7], serial[8]);
        } else {
            log("[%i] SLAVE  SN: %s [%c%c]\n", rules.slot, serial.c_str(), serial[7], serial[8]);
        }
    }
    return ok;
}

bool readDeviceStrings(UsbDeviceHandle& handle, const UsbDeviceDescriptor& descriptor,
                       DeviceStrings& out) {
    // The reads short-circuit: after the first failed read, the later fields of out are left as
    // they were.
    return readString(handle, descriptor.manufacturer_index, out.manufacturer) &&
           readString(handle, descriptor.product_index, out.product) &&
           readString(handle, descriptor.serial_index, out.serial);
}

} // namespace sonavirex::device
