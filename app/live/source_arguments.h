#pragma once

// The program's own --array and --camera options, in the forms the headless
// tool takes ("--array VALUE" or "--array=VALUE"): taken out of the command
// line before the rest of it is read, checked by the same parsers, and laid
// over the sources the settings name for this run only.

#include "app/live/device_choice.h"

#include <optional>
#include <string>
#include <vector>

namespace sonavirex::app {

struct LiveSessionOptions;

struct SourceArguments {
    std::optional<ArrayRequest> array;
    std::optional<CameraRequest> camera;
    std::vector<std::string> rest; // every other argument, in order
    std::string error;             // "": all were understood
};

SourceArguments takeSourceArguments(const std::vector<std::string>& arguments);
void applySourceArguments(const SourceArguments& sources, LiveSessionOptions& options);

} // namespace sonavirex::app
