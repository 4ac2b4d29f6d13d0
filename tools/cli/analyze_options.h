#pragma once

// The options of "sonavirex-cli analyze PROJECT". What can be checked
// without the project is checked while parsing; the rest (the band against
// the record's rate, the time range against its length, the holes against
// the map plane, HiRes against the frame) once the project is open, by
// planAnalysis (analysis_plan.h).

#include "engine/settings/engine_settings.h"
#include "tools/cli/listening_options.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

// --hole x,y[,size]: metres on the map plane, size 1 small .. 3 large.
struct HoleOption {
    double x_m = 0.0;
    double y_m = 0.0;
    int size = 1;
};

struct AnalyzeOptions {
    AnalyzeOptions();

    std::string project;
    engine::EngineSettings settings; // 384x216; frame and distance from the project unless given
    bool frame_given = false;
    bool band_given = false;
    double distance_m = 0.0; // as given (0: the project's); snapped by the plan
    std::vector<HoleOption> holes;
    double from_s = 0.0;
    double to_s = -1.0; // below 0: to the end
    double range_db = 15.0;
    bool annotated = false; // --annotated mp4
    std::string out = ".";
    int threads = 0;
    // --listen/--wav, --vmic/--wav-dir: the listening signals kept as WAV files.
    ListeningOptions listening;
};

// The "analyze" verb on the command line; parsing stores into options, which
// must outlive the parse.
CLI::App& addAnalyzeVerb(CommandLine& line, AnalyzeOptions& options);

// "x,y[,size]" as --hole takes it; false with the reason.
bool parseHole(const std::string& text, HoleOption& hole, std::string& error);

} // namespace sonavirex::cli
