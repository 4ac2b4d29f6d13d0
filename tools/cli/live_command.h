#pragma once

// "sonavirex-cli live": the real-time session without a window.

#include "tools/cli/live_options.h"

namespace sonavirex::cli {

// Runs the session for the options' time and writes the snapshots, the peaks
// CSV and the annotated video into the output folder. Returns the process
// exit code: 0 done, 1 when an output failed or real time did not run.
int runLiveCommand(const LiveOptions& options);

} // namespace sonavirex::cli
