#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonavirex::video {

// Recording and export quality levels: the name shown and the quantiser range.
struct QualityRange {
    int qmin;
    int qmax;
};
inline constexpr int kDefaultRecordingQuality = 2;
inline constexpr int kDefaultExportQuality = 1;
// "High possible" ... "Very Low"; "" for a level outside 0..6.
const char* qualityName(int level);
// Any level outside 0..6 gives qmin 10, qmax 51.
QualityRange qualityRange(int level);

// What the encoder's name decides.
struct EncoderFamily {
    int family = 0;
    const char* container = nullptr; // null: from the file name
    bool nv12 = false;               // pixel format NV12 instead of YUV420P
    int profile = 66;                // 66 baseline, 77 main
    bool uses_b_frames = false;      // families 1 to 4 take the parameters' count
    std::vector<std::pair<std::string, std::string>> options; // besides "threads"
    bool threads_option = true;
};

// Compares the name with the family names in table order; no match is family 0.
EncoderFamily encoderFamily(std::string_view encoder_name);

// The settings keys of the encoders.
inline constexpr const char* kRecordingEncoderSection = "VIDEO.Encoder";
inline constexpr const char* kDecoderSection = "VIDEO.Decoder";
inline constexpr const char* kExportEncoderSection = "VIDEO.EXPORT.Encoder";
inline constexpr const char* kKeyEncoderName = "EncName";
inline constexpr const char* kKeyMaxThreads = "MaxThreads";
inline constexpr const char* kKeyHwAccel = "HWAccel";
inline constexpr const char* kKeyThreadType = "ThreadType";
inline constexpr const char* kKeyCursorShadow = "CursorShadow";

// Software H.264 keeps up with a 1080p30 camera on a desktop processor only
// with its fast presets, and every machine has it; hardware encoders are
// offered where their test passes.
inline constexpr const char* kDefaultRecordingEncoder = "libx264";
inline constexpr const char* kDefaultExportEncoder = "libx264";

inline constexpr int kVideoStream = 1;
inline constexpr int kAudioStream = 2;

// What an encoder is opened with.
struct VideoEncoderParams {
    int width = 0;
    int height = 0;
    int threads = 1;
    long long bit_rate = 0;
    int frame_rate = 30;
    int gop = 1;
    int b_frames = 0;
    std::string output_path;  // up to 260 characters
    std::string encoder_name; // up to 127 characters
    int streams = kVideoStream;
    int qmin = 0;
    int qmax = 20;
    bool export_input = false; // 4-byte BGRA input (screen captures) instead of BGR24
};

// 16,000,000 below 32,000,000 pixels a second, else half the pixel rate.
long long recordingBitRate(int width, int height, int frame_rate);
// 64,000,000 below 128,000,000 pixels a second, else half the pixel rate.
long long exportBitRate(int width, int height, int frame_rate);

VideoEncoderParams recordingEncoderParams(int width, int height, int frame_rate, int threads,
                                          std::string_view encoder_name, std::string_view path,
                                          int quality);
VideoEncoderParams exportEncoderParams(int width, int height, int frame_rate, int threads,
                                       std::string_view encoder_name, std::string_view path,
                                       int quality);
VideoEncoderParams testEncoderParams(int width, int height, std::string_view encoder_name,
                                     std::string_view path, int quality);

// The audio stream of an export: MP3 at 320 kbit/s (the format's highest rate).
inline constexpr long long kExportAudioBitRate = 320'000;
inline constexpr int kExportAudioSampleRate = 48'000;
inline constexpr int kExportAudioChannels = 2;

} // namespace sonavirex::video
