#pragma once

// Whole seconds as the notifications and the playback bar show them: below
// an hour "MM:SS", below a day "HhMM:SS", else "DdHHhMM:SS".

#include <string>

namespace sonavirex::app {

std::string durationText(long long seconds);

} // namespace sonavirex::app
