#pragma once

#include <string>

namespace sonavirex::video {

// FFmpeg's text for one of its error codes ("Unknown error" when it has none).
std::string ffmpegErrorText(int code);

} // namespace sonavirex::video
