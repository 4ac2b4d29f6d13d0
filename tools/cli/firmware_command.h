#pragma once

// "sonavirex-cli firmware --image FILE": connects the array, shows each
// device's firmware against the image's, asks before flashing (--yes: do
// not ask; a downgrade only with --allow-downgrade), flashes every device
// that needs it with its progress, restarts the array and checks that the
// devices run the image's version.

#include "app/live/device_choice.h"

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct FirmwareOptions {
    std::string image;
    bool yes = false;
    bool allow_downgrade = false;
    app::ArrayRequest array;
    // The version word the emulated array starts with (a stand-in for an
    // array that needs new firmware); -1: the supported one.
    int emulated_version = -1;
};

CLI::App& addFirmwareVerb(CommandLine& line, FirmwareOptions& options);
// 0 installed, or nothing to do; 1 refused, declined, no array or failed.
int runFirmwareCommand(const FirmwareOptions& options);

} // namespace sonavirex::cli
