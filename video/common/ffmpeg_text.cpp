/*
 * Turns an FFmpeg error code into FFmpeg's own text, with a fixed fallback.
 */
#include "video/common/ffmpeg_text.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sonavirex::video {

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) {
        return "Unknown error";
    }
    return text;
}

} // namespace sonavirex::video
