#pragma once

// "sonavirex-cli pack", "unpack" and "info": a recorded project into one
// ".Sonavirex" container, a container back into loose files, and what a
// project or container holds and whether every member is valid.

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct PackOptions {
    std::string project; // PROJECT.SXProj
    std::string out;     // FILE.Sonavirex
};
struct UnpackOptions {
    std::string container;
    std::string out; // folder
};
struct InfoOptions {
    std::string path; // .SXProj or .Sonavirex
};

CLI::App& addPackVerb(CommandLine& line, PackOptions& options);
CLI::App& addUnpackVerb(CommandLine& line, UnpackOptions& options);
CLI::App& addInfoVerb(CommandLine& line, InfoOptions& options);

int runPackCommand(const PackOptions& options);
int runUnpackCommand(const UnpackOptions& options);
// 0 when every member is valid, 1 and the reason otherwise.
int runInfoCommand(const InfoOptions& options);

} // namespace sonavirex::cli
