/*
 * Turns every device that bus.enumerate() returns into report lines. For each device it writes a
 * "Device[i]" header, the ID and LOCATION lines, then opens the device to read its manufacturer,
 * product and serial strings. A failed open gives a null handle, so those strings read as ERR. The
 * last line is the device count.
 */
#include "app/live/usb_device_list.h"

#include <cstdio>

namespace sonavirex::app {
namespace {

std::string line(const char* name, const std::string& value) {
    // For example, line("ID", "1234:abcd") gives "ID - 1234:abcd\n".
    return std::string(name) + " - " + value + "\n";
}

// A string descriptor, or "ERR"; "-" when the device has none of that kind.
std::string stringProperty(device::UsbDeviceHandle* handle, uint8_t index) {
    // Index 0 means the device has no string of that kind.
    if (index == 0) {
        return "-";
    }
    char text[256] = {};
    // Both a null handle and a read that returns zero or less give "ERR".
    if (handle == nullptr || handle->getStringSimple(index, text, sizeof text) <= 0) {
        return "ERR";
    }
    return text;
}

} // namespace

std::vector<std::string> usbDeviceReport(device::UsbTransport& bus) {
    std::vector<std::string> lines;
    const std::vector<device::UsbDeviceDescriptor> devices = bus.enumerate();
    for (size_t i = 0; i < devices.size(); ++i) {
        const device::UsbDeviceDescriptor& d = devices[i];
        char text[64];
        // text is reused for each line; each result is copied into lines before the next write.
        std::snprintf(text, sizeof text, "Device[%zu]\n", i);
        lines.emplace_back(text);
        std::snprintf(text, sizeof text, "%04x:%04x", unsigned(d.vendor_id),
                      unsigned(d.product_id));
        lines.push_back(line("ID", text));
        std::snprintf(text, sizeof text, "bus %u address %u", unsigned(d.bus_number),
                      unsigned(d.device_address));
        lines.push_back(line("LOCATION", text));
        // Opening only reads descriptors; a device another program holds
        // still lists, its strings read as ERR.
        const std::unique_ptr<device::UsbDeviceHandle> handle = bus.open(d);
        lines.push_back(line("MANUFACTURER", stringProperty(handle.get(), d.manufacturer_index)));
        lines.push_back(line("PRODUCT", stringProperty(handle.get(), d.product_index)));
        lines.push_back(line("SERIAL", stringProperty(handle.get(), d.serial_index)));
    }
    char total[48];
    // The count line is written even when no device is found, as "0 devices".
    std::snprintf(total, sizeof total, "%zu devices\n", devices.size());
    lines.emplace_back(total);
    return lines;
}

} // namespace sonavirex::app
