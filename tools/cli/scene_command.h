#pragma once

// "sonavirex-cli scene": a synthesised scene through the engine into a PNG.

#include <string>
#include <vector>

namespace sonavirex::cli {

// Returns the process exit code: 0 done, 1 failure while running, 2 bad usage.
int runSceneCommand(const std::vector<std::string>& args);

} // namespace sonavirex::cli
