/*
 * Takes --array and --camera out of a command line in a single pass, parsing each value as it is
 * met, and keeps every other argument in order. applySourceArguments() then copies only the
 * requests that were given into the session options and leaves the rest of the options as they
 * were.
 */
#include "app/live/source_arguments.h"

#include "app/live/live_session.h"

#include <string_view>

namespace sonavirex::app {

SourceArguments takeSourceArguments(const std::vector<std::string>& arguments) {
    SourceArguments sources;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool is_array = false;
        std::string_view name;
        for (const std::string_view option :
             {std::string_view("--array"), std::string_view("--camera")}) {
            // Matches the bare option or its "=" prefix; "--arrays" matches neither and goes to
            // rest.
            if (argument == option || argument.rfind(std::string(option) + "=", 0) == 0) {
                name = option;
                is_array = option == "--array";
            }
        }
        if (name.empty()) {
            sources.rest.push_back(argument);
            continue;
        }
        std::string value;
        // Longer than the name means the "=" form, so the value is what follows "="; "--array="
        // gives an empty value.
        if (argument.size() > name.size()) {
            value = argument.substr(name.size() + 1);
        } else if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
            value = arguments[++i];
        }
        std::string why;
        // A repeated option overwrites the earlier request.
        if (is_array) {
            sources.array = parseArrayOption(value, why);
        } else {
            sources.camera = parseCameraOption(value, why);
        }
        // Only the first complaint is kept, prefixed with the option's name.
        if (!why.empty() && sources.error.empty()) {
            sources.error = std::string(name) + ": " + why;
        }
    }
    return sources;
}

void applySourceArguments(const SourceArguments& sources, LiveSessionOptions& options) {
    if (sources.array) {
        options.array_request = *sources.array;
    }
    if (sources.camera) {
        options.camera_request = *sources.camera;
    }
}

} // namespace sonavirex::app
