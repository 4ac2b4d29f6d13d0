#pragma once

// The options of "sonavirex-cli export PROJECT --out FILE": the acoustic
// options of analyze, the video file (".mp4" or ".mkv"), and either a time
// range (--from/--to) or stretches of the record laid back to back
// (--segment FROM,TO, repeatable). The sound is the array's omnidirectional
// signal, the beam at --listen x,y, or else the first --vmic x,y.

#include "tools/cli/analyze_options.h"

#include <string>
#include <vector>

namespace sonavirex::cli {

class CommandLine;

struct ExportSpan {
    double from_s = 0.0;
    double to_s = 0.0;
};

struct ExportOptions {
    AnalyzeOptions acoustic; // project, settings, --from/--to, listening, render
    std::string out;         // the video file asked for
    std::vector<ExportSpan> segments;
};

// True for a name ending in ".mp4" or ".mkv" (any case).
bool exportContainerKnown(const std::string& path);

CLI::App& addExportVerb(CommandLine& line, ExportOptions& options);

} // namespace sonavirex::cli
