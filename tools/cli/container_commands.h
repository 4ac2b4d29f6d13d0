#pragma once

// "sonavirex-cli pack", "unpack" and "info": a recorded project into one
// ".Sonavirex" container, a container back into loose files, and what a
// project or container holds and whether every member is valid.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct PackSegment {
    double from_s = 0.0;
    double to_s = 0.0;
};
struct PackOptions {
    std::string project; // PROJECT.SXProj (or .Sonavirex with segments)
    std::string out;     // FILE.Sonavirex
    // Given: only these stretches of the project are packed (the segment export).
    std::vector<PackSegment> segments;
};
struct UnpackOptions {
    std::string container;
    std::string out; // folder
};
struct CompactOptions {
    std::string container; // FILE.Sonavirex
};
struct InfoOptions {
    std::string path;            // .SXProj or .Sonavirex
    bool verify_counter = false; // loose projects: the audio holds the counter pattern
    bool allow_gaps = false;     // with verify_counter: streams of zeros are counted
};

CLI::App& addPackVerb(CommandLine& line, PackOptions& options);
CLI::App& addUnpackVerb(CommandLine& line, UnpackOptions& options);
CLI::App& addInfoVerb(CommandLine& line, InfoOptions& options);
CLI::App& addCompactVerb(CommandLine& line, CompactOptions& options);

int runPackCommand(const PackOptions& options);
int runUnpackCommand(const UnpackOptions& options);
// Reclaims the dead space updates left in a container.
int runCompactCommand(const CompactOptions& options);
// 0 when every member is valid, 1 and the reason otherwise.
int runInfoCommand(const InfoOptions& options);

} // namespace sonavirex::cli
