/*
 * Resets each array device the transport lists and reports every result. Each array descriptor is
 * counted and named by bus and address, a name replaced by its serial when the strings can be
 * read. A device that opens is reset through its handle, and one that does not open gets the
 * transport's last open error. Every outcome becomes a "RESET name: text" line that is written to
 * the log and returned in order, and the successes are counted so that ok() can judge the whole
 * run.
 */
#include "app/live/array_reset.h"

#include "app/session/format_text.h"
#include "device/connection/array_identification.h"
#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {
namespace {

// Only the success code and three known failures get words; any other code, including one passed
// through from lastOpenError, is printed as "error N".
std::string resultText(int code) {
    switch (code) {
    case 0:
        return "OK";
    case device::kUsbNoDevice:
        return "device gone";
    case device::kUsbAccessDenied:
        return "no permission";
    case device::kUsbBusy:
        return "busy";
    default:
        return formatText("error %i", code);
    }
}

} // namespace

ArrayResetResult resetArrays(device::UsbTransport& bus) {
    ArrayResetResult result;
    for (const device::UsbDeviceDescriptor& descriptor : bus.enumerate()) {
        if (!device::isArrayDescriptor(descriptor)) {
            continue;
        }
        ++result.devices;
        std::string name = formatText("bus %u device %u", unsigned(descriptor.bus_number),
                                      unsigned(descriptor.device_address));
        int code = 0;
        if (auto handle = bus.open(descriptor)) {
            device::DeviceStrings strings;
            if (device::readDeviceStrings(*handle, descriptor, strings) && strings.serial &&
                !strings.serial->empty()) {
                name = *strings.serial;
            }
            code = handle->reset();
        } else {
            // An open that failed without recording a code would otherwise leave code at 0 and
            // count as a success, so kUsbIoError takes its place.
            code = bus.lastOpenError() != 0 ? bus.lastOpenError() : device::kUsbIoError;
        }
        // The comparison adds 1 only when the code is 0.
        result.succeeded += code == 0;
        const std::string line =
            formatText("RESET %s: %s\n", name.c_str(), resultText(code).c_str());
        logRaw(line.data(), line.size());
        result.lines.push_back(line);
    }
    return result;
}

} // namespace sonavirex::app
