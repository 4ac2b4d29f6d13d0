#pragma once

// Every device on a USB bus with what it tells about itself, for the
// diagnostic log: "Device[i]" and one "name - value" line per property, or
// "name - ERR" when the device would not say (it could not be opened, or
// the string could not be read).

#include "device/usb_transport.h"

#include <string>
#include <vector>

namespace sonavirex::app {

std::vector<std::string> usbDeviceReport(device::UsbTransport& bus);

} // namespace sonavirex::app
