#pragma once

// The udev rule that lets the logged-in user open the array's USB devices
// (vendor 0x1D3F, product 0x0481), where it goes, and the one command that
// installs it with the administrator's consent.

#include <string>

namespace sonavirex::app {

inline constexpr const char* kUdevRuleName = "70-sonavirex-array.rules";

// The rule file's text.
std::string udevRuleText();

// <root>/etc/udev/rules.d/70-sonavirex-array.rules ("" root: the system's).
std::string udevRulePath(const std::string& root = "");

// Writes the rule under root (folders made when missing). False with the
// reason in error.
bool writeUdevRule(const std::string& root, std::string& error);

// The command that installs the rule through pkexec and makes udev apply it
// to the devices already attached.
std::string udevInstallCommand();

} // namespace sonavirex::app
