/*
 * Maps quality levels, encoder names and frame sizes to encoder settings. The two quality tables
 * are indexed by level. encoderFamily picks the container, pixel format, profile and private
 * options for a name. The three parameter builders build on one another: the export and test
 * builders start from the recording settings and change the bit rate, key-frame spacing, streams
 * and B-frames.
 */
#include "video/encode/encoder_tables.h"

#include <algorithm>

namespace sonavirex::video {
namespace {

// Names and ranges are paired by index, so both arrays must keep the same length and order;
// knownLevel checks against the ranges only.
constexpr const char* kQualityNames[] = {"High possible", "Very High", "High",    "Medium",
                                         "Normal",        "Low",       "Very Low"};
// Lower levels cap the quantiser lower: level 0 allows at most 8, and level 6 at least 26.
constexpr QualityRange kQualityRanges[] = {{0, 8},   {0, 14},  {0, 20}, {0, 25},
                                           {10, 51}, {20, 51}, {26, 51}};

bool knownLevel(int level) {
    return level >= 0 && level < static_cast<int>(std::size(kQualityRanges));
}

// Shared by h264_nvenc and the bare "nvenc" name, which overrides its family, container, profile
// and B-frame use.
EncoderFamily nvencH264() {
    EncoderFamily f;
    f.family = 1;
    f.profile = 66;
    f.uses_b_frames = true;
    f.options = {{"preset", "medium"}, {"delay", "0"}, {"crf", "0"}};
    return f;
}

} // namespace

const char* qualityName(int level) {
    return knownLevel(level) ? kQualityNames[level] : "";
}

QualityRange qualityRange(int level) {
    // The fallback equals the "Normal" entry at level 4.
    return knownLevel(level) ? kQualityRanges[level] : QualityRange{10, 51};
}

EncoderFamily encoderFamily(std::string_view name) {
    EncoderFamily f;
    // The comparisons are exact and case-sensitive; a name that matches none of them falls through
    // to family 0.
    if (name == "h264_nvenc") {
        return nvencH264();
    }
    if (name == "h264_amf") {
        f.family = 4;
        f.nv12 = true;
        f.profile = 77;
        f.uses_b_frames = true;
        f.options = {{"log_to_dbg", "true"}};
        return f;
    }
    if (name == "h264_qsv") {
        f.family = 3;
        f.nv12 = true;
        f.profile = 77;
        f.uses_b_frames = true;
        f.options = {{"preset", "slow"}};
        return f;
    }
    if (name == "libx264") {
        f.family = 2;
        f.profile = 66;
        f.uses_b_frames = true;
        // "medium" cannot keep up with a 1080p30 camera on two cores.
        f.options = {{"preset", "veryfast"},
                     {"tune", "zerolatency"},
                     {"zerolatency", "true"},
                     {"delay", "0"},
                     {"seekable", "1"}};
        return f;
    }
    // The HEVC families and "nvenc" set a "mov" container instead of the one the file name
    // implies.
    if (name == "hevc_amf") {
        f.family = 5;
        f.container = "mov";
        f.profile = 77;
        // threads_option false leaves out the "threads" setting for this family and hevc_nvenc.
        f.threads_option = false;
        f.options = {{"profile", "1"}};
        return f;
    }
    if (name == "hevc_nvenc") {
        f.family = 6;
        f.container = "mov";
        f.profile = 77;
        f.threads_option = false;
        f.options = {{"profile", "0"}, {"2pass", "0"}, {"preset", "3"}, {"zerolatency", "1"}};
        return f;
    }
    if (name == "hevc_qsv") {
        f.family = 7;
        f.container = "mov";
        // Quick Sync takes NV12 only.
        f.nv12 = true;
        f.profile = 77;
        f.options = {{"preset", "slow"}};
        return f;
    }
    if (name == "libx265") {
        f.family = 9;
        f.container = "mov";
        f.profile = 77;
        f.options = {{"preset", "fast"}};
        return f;
    }
    if (name == "nvenc") {
        f = nvencH264();
        f.family = 8;
        f.container = "mov";
        f.profile = 77;
        f.uses_b_frames = false;
        return f;
    }
    // Unknown names get family 0 with YUV420P, baseline profile 66, no B-frames and preset slow.
    f.family = 0;
    f.options = {{"preset", "slow"}};
    return f;
}

long long recordingBitRate(int width, int height, int frame_rate) {
    // Multiplied in long long so that large sizes and rates cannot overflow int. 640x480 at 30 fps
    // is 9,216,000 pixels a second, below the threshold, giving 16,000,000; 1920x1080 at 30 fps is
    // 62,208,000, giving 31,104,000.
    const long long pixels = static_cast<long long>(width) * height * frame_rate;
    return pixels < 32'000'000 ? 16'000'000 : pixels / 2;
}

long long exportBitRate(int width, int height, int frame_rate) {
    // 1920x1080 at 60 fps is 124,416,000, still under the threshold, giving 64,000,000; 3840x2160
    // at 30 fps is 248,832,000, giving 124,416,000.
    const long long pixels = static_cast<long long>(width) * height * frame_rate;
    return pixels < 128'000'000 ? 64'000'000 : pixels / 2;
}

VideoEncoderParams recordingEncoderParams(int width, int height, int frame_rate, int threads,
                                          std::string_view encoder_name, std::string_view path,
                                          int quality) {
    VideoEncoderParams p;
    p.width = width;
    p.height = height;
    p.threads = threads;
    p.bit_rate = recordingBitRate(width, height, frame_rate);
    p.frame_rate = frame_rate;
    // Recordings use gop 1 and no B-frames; the export and test builders change these.
    p.gop = 1;
    p.b_frames = 0;
    // substr keeps shorter strings whole and cuts longer ones to 260 and 127 characters.
    p.output_path = std::string(path.substr(0, 260));
    p.encoder_name = std::string(encoder_name.substr(0, 127));
    p.streams = kVideoStream;
    const QualityRange q = qualityRange(quality);
    p.qmin = q.qmin;
    p.qmax = q.qmax;
    p.export_input = false;
    return p;
}

VideoEncoderParams exportEncoderParams(int width, int height, int frame_rate, int threads,
                                       std::string_view encoder_name, std::string_view path,
                                       int quality) {
    VideoEncoderParams p =
        recordingEncoderParams(width, height, frame_rate, threads, encoder_name, path, quality);
    p.bit_rate = exportBitRate(width, height, frame_rate);
    // Key frames are at least 30 frames apart: 25 fps gives 30, and 60 fps gives 60.
    p.gop = std::max(frame_rate, 30);
    p.streams = kVideoStream | kAudioStream;
    p.export_input = true;
    return p;
}

VideoEncoderParams testEncoderParams(int width, int height, std::string_view encoder_name,
                                     std::string_view path, int quality) {
    VideoEncoderParams p =
        recordingEncoderParams(width, height, 30, 1, encoder_name, path, quality);
    // At 640x480 the product is 4,608,000, so the floor of 16,000,000 applies; 1920x1080 gives
    // 31,104,000.
    p.bit_rate = std::max(16'000'000LL, static_cast<long long>(width) * height * 15);
    // Four B-frames are requested so the test also covers B-frames in the families that take the
    // count.
    p.b_frames = 4;
    return p;
}

} // namespace sonavirex::video
