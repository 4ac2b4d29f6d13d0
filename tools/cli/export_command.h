#pragma once

// "sonavirex-cli export": a recorded project through the engine into an
// ordinary video file with sound.

#include "tools/cli/export_options.h"

namespace sonavirex::cli {

// Returns the exit code: 0 written, 1 failure while running (nothing is left
// under the file's name), 2 a project that cannot be opened or an option it
// makes impossible.
int runExportCommand(const ExportOptions& options);

} // namespace sonavirex::cli
