#pragma once

// "sonavirex-cli analyze": a recorded project through the engine with other
// acoustic settings, unpaced, into peaks, pictures and an annotated video.

#include "tools/cli/analyze_options.h"

namespace sonavirex::cli {

// Returns the exit code: 0 done, 1 failure while running, 2 a project that
// cannot be opened or an option it makes impossible.
int runAnalyzeCommand(const AnalyzeOptions& options);

} // namespace sonavirex::cli
