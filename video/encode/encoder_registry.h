#pragma once

#include "video/encode/cvideo_encoder.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::video {

// Hands the name of every video encoder of this FFmpeg build to the caller.
void listEncoders(const std::function<void(const char* name)>& callback);

// Opens and closes an encoder of the test parameters on "~TEMP.AVI" in the
// given folder, deletes the file and logs "retcode = %i". True when it
// opened and closed without error; encoders that fail are not offered.
bool testEncoder(std::string_view encoder_name, const std::string& folder, int width = 640,
                 int height = 480);

// The recording encoder's test-passed names, in the order to fall back on.
std::vector<std::string> testedEncoders(const std::vector<std::string>& candidates,
                                        const std::string& folder);

// What the recording reports to the session.
class RecordingEncoderEvents {
public:
    virtual ~RecordingEncoderEvents() = default;
    // "Encoder '%s' initialization failed!" for the user.
    virtual void encoderOpenFailed(const std::string& /*text*/) {}
    // The encoder failed while recording: "Video FIFO is full" report (code 12).
    virtual void videoFifoFull() {}
};

// Opens the recording encoder. When the named encoder fails, the user is
// told ("Encoder '%s' initialization failed!") and each fallback (encoders
// that passed their test) is tried in turn. Null when none opens: the
// recording then goes on without video.
std::unique_ptr<CVideoEncoder> openRecordingEncoder(const VideoEncoderParams& params,
                                                    const std::vector<std::string>& fallbacks,
                                                    RecordingEncoderEvents& events);

} // namespace sonavirex::video
