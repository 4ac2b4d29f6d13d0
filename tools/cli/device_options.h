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
// --array alone (verbs without a camera).
void addArrayOption(CLI::App& verb, app::ArrayRequest& array);
void addCameraOption(CLI::App& verb, app::CameraRequest& camera);
// --emulated-firmware WORD: the version word the emulated array reports
// (version stays -1 when not given: the supported one).
void addEmulatedFirmwareOption(CLI::App& verb, int& version);

} // namespace sonavirex::cli
