#pragma once

#include <string>

namespace sonavirex::video {

// Writes the decoder probe file (a short intra-coded clip of the pattern
// camera, 160 x 120, ten frames) with our own encoder. True when written.
bool writeProbeFile(const std::string& path);

} // namespace sonavirex::video
