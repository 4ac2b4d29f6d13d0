/*
 * Discovers, tests and opens video encoders. listEncoders walks FFmpeg's codec list and passes on
 * the video encoders. testEncoder does a full open and close on a scratch file, and testedEncoders
 * keeps the names that pass, in their given order. openRecordingEncoder tries the requested
 * encoder and then those fallbacks, all on one CVideoEncoder object.
 */
#include "video/encode/encoder_registry.h"

#include "infra/log/diagnostic_log.h"
#include "video/common/ffmpeg_setup.h"

#include <cstdio>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sonavirex::video {

void listEncoders(const std::function<void(const char* name)>& callback) {
    initialiseFfmpeg();
    void* iterator = nullptr;
    // iterator is FFmpeg's opaque cursor; av_codec_iterate returns null after the last codec,
    // which ends the loop.
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (codec->type == AVMEDIA_TYPE_VIDEO && av_codec_is_encoder(codec) != 0) {
            callback(codec->name);
        }
    }
}

bool testEncoder(std::string_view encoder_name, const std::string& folder, int width, int height) {
    // The ".AVI" name matters for families whose container is taken from the file name.
    const std::string path = folder + "/~TEMP.AVI";
    CVideoEncoder encoder;
    int result = encoder.open(
        testEncoderParams(width, height, encoder_name, path, kDefaultRecordingQuality));
    if (result == 0) {
        result = encoder.close();
    }
    ::unlink(path.c_str());
    log("retcode = %i\n", result);
    return result == 0;
}

std::vector<std::string> testedEncoders(const std::vector<std::string>& candidates,
                                        const std::string& folder) {
    std::vector<std::string> passed;
    for (const std::string& name : candidates) {
        if (testEncoder(name, folder)) {
            passed.push_back(name);
        }
    }
    return passed;
}

std::unique_ptr<CVideoEncoder> openRecordingEncoder(const VideoEncoderParams& params,
                                                    const std::vector<std::string>& fallbacks,
                                                    RecordingEncoderEvents& events) {
    auto encoder = std::make_unique<CVideoEncoder>();
    if (encoder->open(params) == 0) {
        return encoder;
    }
    // snprintf cuts an overly long name short so the message fits the 256-byte buffer.
    char text[256];
    std::snprintf(text, sizeof text, "Encoder '%s' initialization failed!",
                  params.encoder_name.c_str());
    log("%s\n", text);
    events.encoderOpenFailed(text);
    // The user is told only about the requested encoder; failing fallbacks are skipped silently.
    // The same object is reused, relying on a failed open having freed everything.
    for (const std::string& name : fallbacks) {
        if (name == params.encoder_name) {
            continue;
        }
        VideoEncoderParams fallback = params;
        fallback.encoder_name = name;
        if (encoder->open(fallback) == 0) {
            log("Recording encoder '%s' used instead\n", name.c_str());
            return encoder;
        }
    }
    return nullptr;
}

} // namespace sonavirex::video
