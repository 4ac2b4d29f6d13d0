/*
 * Writes the decoder probe file: ten 160 x 120 pictures of the frame-index pattern are encoded
 * under a temporary ".avi" name and then renamed to the probe's own name.
 */
#include "video/decode/probe_file.h"

#include "infra/log/diagnostic_log.h"
#include "video/common/frame_index_pattern.h"
#include "video/encode/cvideo_encoder.h"

#include <cstdio>
#include <vector>

namespace sonavirex::video {

bool writeProbeFile(const std::string& path) {
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    // The encoder takes the container from the name; the probe's own name
    // has no video extension.
    const std::string temporary = path + ".avi";
    CVideoEncoder encoder;
    if (encoder.open(recordingEncoderParams(kWidth, kHeight, 10, 1, "libx264", temporary, 2)) !=
        0) {
        return false;
    }
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < 10; ++i) {
        drawFrameIndexPattern(picture.data(), kWidth, kHeight, i);
        encoder.encodeFrame(picture.data(), i);
    }
    // A failed close or rename removes the temporary file and logs; a failed open returns false
    // without logging.
    if (encoder.close() != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        log("Decoder test file '%s' could not be written\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace sonavirex::video
