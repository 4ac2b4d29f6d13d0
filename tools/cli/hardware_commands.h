#pragma once

// "sonavirex-cli udev-rule": prints the array's udev rule, or installs it
// (under --root, the system's by default; run through pkexec).
// "sonavirex-cli reset": resets every array device on the USB bus.

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct UdevRuleOptions {
    bool install = false;
    std::string root; // "": the system's /etc
};

CLI::App& addUdevRuleVerb(CommandLine& line, UdevRuleOptions& options);
// 0 printed or installed; 1 the rule could not be written.
int runUdevRuleCommand(const UdevRuleOptions& options);

CLI::App& addResetVerb(CommandLine& line);
// 0 every array device was reset; 1 none found, USB unavailable or a reset failed.
int runResetCommand();

} // namespace sonavirex::cli
