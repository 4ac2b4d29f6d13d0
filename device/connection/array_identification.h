#pragma once

// Whether a USB device is the device of the array that belongs in a slot:
// vendor 0x1D3F, product 0x0481, the maker and product strings when the
// device has them, and the serial-number rules of the family. Serial
// characters are looked at only where the serial has them.

#include "array/layouts/array_layouts.h"

#include <optional>
#include <string>
#include <string_view>

namespace sonavirex::device {

class UsbDeviceHandle;
struct UsbDeviceDescriptor;

struct DeviceStrings {
    std::optional<std::string> manufacturer; // nullopt: the device has none
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

struct ArrayDeviceRules {
    array::DeviceFamily family = array::DeviceFamily::Channels16;
    int slot = 0;         // the slot being filled: '0' + slot is the serial's ninth character
    int device_count = 1; // devices of the array; more than one needs serials to tell them apart
    std::string_view maker;
};

// The descriptor alone: vendor and product ids.
bool isArrayDescriptor(const UsbDeviceDescriptor& descriptor);

bool matchesArrayDevice(const DeviceStrings& strings, const ArrayDeviceRules& rules);

// Reads the strings the descriptor names (256-byte buffer each). False when
// a string the device claims could not be read.
bool readDeviceStrings(UsbDeviceHandle& handle, const UsbDeviceDescriptor& descriptor,
                       DeviceStrings& out);

} // namespace sonavirex::device
