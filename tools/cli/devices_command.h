#pragma once

// "sonavirex-cli devices": the arrays on the USB bus (with whether this user
// may open them), the cameras with their sizes and frame rates, the sound
// devices, which stand-ins a session started now would use, and the firmware
// of the array it would use (read through a connection of at most two
// seconds). One line each, or one JSON object with --json.

#include "app/live/device_choice.h"

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct DevicesOptions {
    bool json = false;
    // The array whose firmware is read through a short connection (auto: the
    // attached one, else the emulated one).
    app::ArrayRequest array;
    int emulated_version = -1; // -1: the emulated array reports the supported version
    // Where cameras are looked for (a copied or made-up tree in tests and containers).
    std::string sys_root = "/sys";
    std::string dev_root = "/dev";
};

CLI::App& addDevicesVerb(CommandLine& line, DevicesOptions& options);
// 0: listed (finding nothing is a normal answer).
int runDevicesCommand(const DevicesOptions& options);

} // namespace sonavirex::cli
