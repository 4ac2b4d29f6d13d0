/*
 * Turns the argument list into paths to open, an optional run time and unknown options. Each
 * argument is tried as open=, then as --run-for=, then as a dash option; anything else is a path
 * made absolute against the working folder.
 */
#include "command_line.h"

#include "infra/files/text_routines.h"

#include <charconv>

namespace sonavirex {

namespace {

std::string absolute(std::string path, const std::string& working_folder) {
    // An empty path, an already absolute one or an empty working folder returns the path
    // unchanged; the slash is added only when the folder lacks one.
    if (path.empty() || path.front() == '/' || working_folder.empty()) {
        return path;
    }
    return working_folder + (working_folder.back() == '/' ? "" : "/") + path;
}

} // namespace

std::optional<std::string> openArgumentPath(std::string_view argument) {
    constexpr std::string_view kKey = "open=";
    if (!startsWithIgnoringCase(argument, kKey)) {
        return std::nullopt;
    }
    std::string_view rest = argument.substr(kKey.size());
    // The opening quote is optional; without a closing one find gives npos and the whole rest is
    // kept, so open="/a/b c.sx" and open=/a/b both yield a path.
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
    }
    rest = rest.substr(0, rest.find('"'));
    std::string path(rest);
    for (char& c : path) {
        if (c == '\x01') {
            c = '\'';
        }
    }
    return path;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments,
                             const std::string& working_folder) {
    CommandLine line;
    for (const std::string_view argument : arguments) {
        if (std::optional<std::string> path = openArgumentPath(argument)) {
            // An open= argument with an empty path is consumed without adding anything.
            if (!path->empty()) {
                line.paths.push_back(absolute(std::move(*path), working_folder));
            }
            continue;
        }
        constexpr std::string_view kRunFor = "--run-for=";
        if (argument.substr(0, kRunFor.size()) == kRunFor) {
            const std::string_view number = argument.substr(kRunFor.size());
            int seconds = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), seconds);
            // The whole rest must be a non-negative number: "--run-for=10s" or "--run-for=-1"
            // become unknown options. This prefix is matched in exact case, unlike "open=".
            if (error == std::errc() && end == number.data() + number.size() && seconds >= 0) {
                line.run_for_s = seconds;
            } else {
                line.unknown_options.emplace_back(argument);
            }
            continue;
        }
        if (argument.empty()) {
            continue;
        }
        if (argument.front() == '-') {
            line.unknown_options.emplace_back(argument);
            continue;
        }
        line.paths.push_back(absolute(std::string(argument), working_folder));
    }
    return line;
}

} // namespace sonavirex
