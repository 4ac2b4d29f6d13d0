#pragma once

// --array auto|emulated|SERIAL and --camera auto|synthetic|/dev/videoN|FILE:
// which array and camera a verb's session uses.

#include "app/live/device_choice.h"

namespace CLI {
class App;
}

namespace sonavirex::cli {

// Adds both options; a camera file must exist, a device node must be named
// /dev/videoN.
void addDeviceOptions(CLI::App& verb, app::ArrayRequest& array, app::CameraRequest& camera);

} // namespace sonavirex::cli
