#pragma once

// What "sonavirex-cli analyze" will run, decided once the project is open:
// the engine settings (the project's frame size and base distance where the
// command line gives none), the time range, the holes, and the notes on
// values that had to be snapped. A value the project makes impossible is a
// refusal naming its option.

#include "tools/cli/analyze_options.h"

#include <string>
#include <vector>

namespace sonavirex::app {
class OpenedProject;
}

namespace sonavirex::cli {

struct AnalysisPlan {
    engine::EngineSettings settings;
    double from_s = 0.0;
    double to_s = 0.0;
    std::vector<HoleOption> holes;
    std::vector<std::string> notes; // "--distance: ..." lines, said before the run
};

struct PlanRefusal {
    std::string option; // "--band", or "PROJECT"
    std::string why;
};

// False with the refusal.
bool planAnalysis(const AnalyzeOptions& options, const app::OpenedProject& project,
                  AnalysisPlan& plan, PlanRefusal& refusal);

} // namespace sonavirex::cli
