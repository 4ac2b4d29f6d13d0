#pragma once

// "sonavirex-cli scene": a synthesised scene through the engine into a PNG.

#include "tools/cli/scene_options.h"

namespace sonavirex::cli {

// Returns the process exit code: 0 done, 1 failure while running.
int runSceneCommand(const SceneOptions& options);

} // namespace sonavirex::cli
