#pragma once

// The options of "sonavirex-cli analyze PROJECT". What can be checked
// without the project is checked while parsing; the rest (the band against
// the record's rate, the time range against its length, the holes against
// the map plane, HiRes against the frame) once the project is open, by
// planAnalysis (analysis_plan.h).

#include "engine/settings/engine_settings.h"
#include "tools/cli/hole_option.h"
#include "tools/cli/listening_options.h"
#include "tools/cli/processor_options.h"
#include "tools/cli/render_options.h"

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace sonavirex::cli {

class CommandLine;

struct AnalyzeOptions {
    AnalyzeOptions();
    ProcessorOptions processor;

    std::string project;
    engine::EngineSettings settings; // 384x216; frame and distance from the project unless given
    bool frame_given = false;
    bool band_given = false;
    double distance_m = 0.0; // as given (0: the project's); snapped by the plan
    std::vector<HoleOption> holes;
    double from_s = 0.0;
    double to_s = -1.0; // below 0: to the end
    double range_db = 15.0;
    RenderOptions render;   // the other render options (--range and --hole above)
    bool annotated = false; // --annotated mp4
    std::string out = ".";
    int threads = 0;
    // --listen/--wav, --vmic/--wav-dir: the listening signals kept as WAV files.
    ListeningOptions listening;
};

// The acoustic options "analyze" and "export" share (band, frame, overlap,
// grid, distance, HiRes, weighting, holes, --from/--to, range, threads, the
// listening and render options), added to verb; finishAcousticOptions()
// runs their checks in the verb's final callback.
struct AcousticOptionHandles {
    CLI::Option* band = nullptr;
    CLI::Option* frame = nullptr;
    CLI::Option* to = nullptr;
};
AcousticOptionHandles addAcousticOptions(CLI::App& verb, AnalyzeOptions& options);
void finishAcousticOptions(AnalyzeOptions& options, const AcousticOptionHandles& handles);

// The "analyze" verb on the command line; parsing stores into options, which
// must outlive the parse.
CLI::App& addAnalyzeVerb(CommandLine& line, AnalyzeOptions& options);

} // namespace sonavirex::cli
