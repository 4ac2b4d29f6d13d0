/*
 * Implements the udev-rule and reset verbs. udev-rule prints the rule text headed by its target
 * path, or with --install writes the rule under --root and reports the path. reset opens the USB
 * bus through libusb, resets the arrays it finds and echoes each result line.
 */
#include "tools/cli/hardware_commands.h"

#include "app/live/array_reset.h"
#include "app/live/udev_rule.h"
#include "device/libusb/libusb_transport.h"
#include "tools/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace sonavirex::cli {

CLI::App& addUdevRuleVerb(CommandLine& line, UdevRuleOptions& o) {
    CLI::App& verb = line.addVerb(
        "udev-rule", "print the udev rule that lets the user at the seat open the microphone "
                     "array, or install it (--install, as root: " +
                         app::udevInstallCommand() + ")");
    verb.add_flag("--install", o.install,
                  "write the rule to ROOT/etc/udev/rules.d; plug the array in again afterwards");
    verb.add_option("--root", o.root, "the root folder the rule goes under (default /)")
        ->type_name("DIR");
    return verb;
}

int runUdevRuleCommand(const UdevRuleOptions& options) {
    if (!options.install) {
        // The target path comes first as a "#" comment line, ahead of the rule text itself.
        std::printf("# %s\n%s", app::udevRulePath(options.root).c_str(),
                    app::udevRuleText().c_str());
        return kExitDone;
    }
    std::string error;
    if (!app::writeUdevRule(options.root, error)) {
        std::fprintf(stderr, "sonavirex-cli udev-rule: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("wrote %s\n", app::udevRulePath(options.root).c_str());
    return kExitDone;
}

CLI::App& addResetVerb(CommandLine& line) {
    return line.addVerb("reset", "reset every microphone array device on the USB bus (each "
                                 "attaches again with fresh state)");
}

int runResetCommand() {
    auto bus = device::LibusbTransport::create();
    if (!bus) {
        std::fprintf(stderr, "sonavirex-cli reset: USB not available\n");
        return kExitFailed;
    }
    const app::ArrayResetResult result = app::resetArrays(*bus);
    for (const std::string& line : result.lines) {
        // fputs adds no newline, so every result line has to carry its own.
        std::fputs(line.c_str(), stdout);
    }
    // Finding no device only prints a note; the exit code still comes from result.ok().
    if (result.devices == 0) {
        std::printf("no array found\n");
    }
    return result.ok() ? kExitDone : kExitFailed;
}

} // namespace sonavirex::cli
