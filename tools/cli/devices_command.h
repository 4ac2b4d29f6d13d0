#pragma once

// "sonavirex-cli devices": the arrays on the USB bus (with whether this user
// may open them), the cameras with their sizes and frame rates, the sound
// devices, and which stand-ins a session started now would use. One line
// each, or one JSON object with --json.

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct DevicesOptions {
    bool json = false;
    // Where cameras are looked for (a copied or made-up tree in tests and containers).
    std::string sys_root = "/sys";
    std::string dev_root = "/dev";
};

CLI::App& addDevicesVerb(CommandLine& line, DevicesOptions& options);
// 0: listed (finding nothing is a normal answer).
int runDevicesCommand(const DevicesOptions& options);

} // namespace sonavirex::cli
