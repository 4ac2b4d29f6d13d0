/*
 * Gives the rule's text and its path under a root. The file is written to a sibling ".new" file
 * first and then renamed over the target, so the rule file is either the old one or the complete
 * new one. Each failure fills error and returns false.
 */
#include "app/live/udev_rule.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sonavirex::app {

std::string udevRuleText() {
    return "# The acoustic camera's microphone array: open to the user at the seat.\n"
           "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1d3f\", ATTR{idProduct}==\"0481\", "
           "MODE=\"0660\", TAG+=\"uaccess\"\n";
}

std::string udevRulePath(const std::string& root) {
    // With the default empty root, the path starts at "/etc".
    return root + "/etc/udev/rules.d/" + kUdevRuleName;
}

bool writeUdevRule(const std::string& root, std::string& error) {
    const std::filesystem::path path = udevRulePath(root);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    const std::filesystem::path partial = path.string() + ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << udevRuleText();
        // Flushing first makes a write failure show in the stream state before the rename.
        out.flush();
        if (!out) {
            error = "cannot write " + partial.string() + ": " + std::strerror(errno);
            std::filesystem::remove(partial, ec);
            return false;
        }
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        // The ".new" file is removed after a failure; ec is reused, so a failed removal leaves the
        // message already set unchanged.
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

std::string udevInstallCommand() {
    return "pkexec sonavirex-cli udev-rule --install";
}

} // namespace sonavirex::app
