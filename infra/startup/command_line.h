#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex {

// What the program was asked to do from its command line.
//   open="<path>"   a project to open (the key in any letter case; the path
//                   runs to the next double quote; bytes 0x01 stand for
//                   apostrophes); the shell may have removed the quotes
//   <path>          the same, as file managers pass it (the .desktop file)
//   --run-for=<s>   keep the process running for up to s seconds, serving
//                   hand-overs from later starts (until the main window
//                   runs the message loop)
// Relative paths are made absolute against the working folder, since a
// running instance that receives them has another one.
struct CommandLine {
    std::vector<std::string> paths;
    std::optional<int> run_for_s;
    std::vector<std::string> unknown_options;
};

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments,
                             const std::string& working_folder);

// The path of one "open=" argument; nullopt when the argument is not one.
std::optional<std::string> openArgumentPath(std::string_view argument);

} // namespace sonavirex
