#pragma once

// Installing the array's udev rule from the program: the headless tool's
// "udev-rule --install" run as root through pkexec, which asks the user for
// the administrator's consent. The run blocks its caller (the password
// dialog may take a while): call it on a worker, never on the window's
// thread. Without pkexec, or when the consent is refused, the outcome says
// how to do it by hand: the rule, where it goes and the command.

#include <chrono>
#include <string>
#include <vector>

namespace sonavirex::app {

struct UdevInstallOutcome {
    enum class Kind { Installed, NoPkexec, Refused, Failed };
    Kind kind = Kind::Failed;
    int exit_code = -1;
    std::string detail; // what went wrong, for the log
};

struct UdevInstallRequest {
    std::string pkexec = "pkexec";
    // The headless tool run as root ("" : the one beside this program, else
    // the one on the PATH).
    std::string cli;
    std::vector<std::string> extra_arguments; // after "udev-rule --install"
    // The consent dialog waits for the user; after this the run is ended.
    std::chrono::milliseconds limit = std::chrono::minutes(5);
};

UdevInstallOutcome installUdevRule(const UdevInstallRequest& request);

// The headless tool beside the running program, else "sonavirex-cli".
std::string siblingCliPath();

// The notification tip for the outcome (the driver installation's texts).
std::string udevInstallTip(const UdevInstallOutcome& outcome);
// For the console after a failure: the rule, its path and the command to run.
std::string udevManualInstallText(const std::string& cli);

} // namespace sonavirex::app
