#pragma once

#include <string>
#include <vector>

namespace sonavirex::cli {

// sonavirex-cli live: the real-time session without a window.
int runLiveCommand(const std::vector<std::string>& args);

} // namespace sonavirex::cli
