/*
 * Converts the screen recorder's stored settings into a ScreenRecorderOptions value and writes
 * them back, bringing each value into its range on the way. It also picks the sound delay for a
 * given output and the address opened after an export. screenRecorderOptions and
 * storeScreenRecorderOptions are meant as a read and write-back pair. The delays are seconds in
 * the options but whole milliseconds in the settings.
 */
#include "app/export/screen_recorder_options.h"

#include "video/encode/encoder_tables.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace sonavirex::app {
namespace {

constexpr int kMaxSoundDelay_ms = 2000;

// Rounds to whole milliseconds and clamps the result to 0 .. kMaxSoundDelay_ms. For example,
// 0.0355 s gives lround(35.5) = 36 ms, 2.5 s gives 2000 and a negative delay gives 0.
int storedDelay_ms(double delay_s) {
    return std::clamp(int(std::lround(delay_s * 1000.0)), 0, kMaxSoundDelay_ms);
}

// Maps any int into 0 .. 3, negatives included: -1 gives ((-1 % 4) + 4) % 4 = 3, and 6 gives 2.
int modulo4(int value) {
    return ((value % 4) + 4) % 4;
}

std::string fileUrl(const std::filesystem::path& path) {
    return "file://" + std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace

ScreenRecorderOptions screenRecorderOptions(const SettingsValues& settings) {
    ScreenRecorderOptions options;
    options.source = ExportSource(modulo4(settings.screen_recorder_window));
    // A stored 0 stays 0 (automatic) and is not passed through exportFrameRate.
    options.frame_rate_setting =
        settings.screen_recorder_fps == 0 ? 0 : exportFrameRate(settings.screen_recorder_fps, 0.0);
    options.post_process = modulo4(settings.screen_recorder_postprocess);
    options.quality = settings.screen_recorder_quality;
    options.encoder = exportEncoderName(settings.export_encoder);
    options.threads = std::clamp(settings.export_encoder_threads, 1, 64);
    options.cursor_shadow = settings.export_cursor_shadow;
    options.show_info = settings.show_video_export_info;
    options.export_folder = settings.export_folder;
    options.min_disk_space_mb = settings.min_disk_space_mb;
    options.sound_delay_s = settings.screen_recorder_sound_delay_ms / 1000.0;
    // Each stored per-output millisecond delay becomes seconds under the same output name.
    for (const auto& [output, ms] : settings.output_sound_delay_ms) {
        options.output_sound_delay_s[output] = ms / 1000.0;
    }
    return options;
}

void storeScreenRecorderOptions(const ScreenRecorderOptions& options, SettingsValues& settings) {
    settings.screen_recorder_window = int(options.source);
    settings.screen_recorder_fps = options.frame_rate_setting;
    settings.screen_recorder_postprocess = options.post_process;
    settings.screen_recorder_quality = options.quality;
    settings.export_encoder_threads = options.threads;
    settings.export_cursor_shadow = options.cursor_shadow;
    settings.show_video_export_info = options.show_info;
    settings.screen_recorder_sound_delay_ms = storedDelay_ms(options.sound_delay_s);
    // Entries are only added or overwritten here, so an output in the settings but absent from the
    // options keeps its stored delay.
    for (const auto& [output, delay_s] : options.output_sound_delay_s) {
        settings.output_sound_delay_ms[output] = storedDelay_ms(delay_s);
    }
    // An empty folder never clears a stored one.
    if (!options.export_folder.empty()) {
        settings.export_folder = options.export_folder;
    }
    // The stored encoder name is kept as it was unless another one was chosen.
    if (options.encoder != exportEncoderName(settings.export_encoder)) {
        settings.export_encoder = options.encoder;
    }
}

double soundDelayFor(const ScreenRecorderOptions& options, const std::string& output) {
    const auto own = options.output_sound_delay_s.find(output);
    // An empty output name always gets the common delay, even if the map holds an entry under "".
    return !output.empty() && own != options.output_sound_delay_s.end() ? own->second
                                                                        : options.sound_delay_s;
}

void setSoundDelay(ScreenRecorderOptions& options, const std::string& output, double delay_s) {
    if (output.empty()) {
        options.sound_delay_s = delay_s;
    } else {
        options.output_sound_delay_s[output] = delay_s;
    }
}

std::string exportEncoderName(const std::string& stored) {
    // An empty name and "rawvideo" both give video::kDefaultExportEncoder. Any other name is
    // returned unchanged.
    if (stored.empty() || stored == "rawvideo") {
        return video::kDefaultExportEncoder;
    }
    return stored;
}

std::string postProcessTarget(int action, const std::string& exported_file) {
    std::error_code ec;
    // On error, file_size with an error_code returns (uintmax_t)-1, which passes the > 0 test, so
    // the trailing !ec is what rejects that case.
    const bool written = !exported_file.empty() &&
                         std::filesystem::is_regular_file(exported_file, ec) &&
                         std::filesystem::file_size(exported_file, ec) > 0 && !ec;
    if (!written) {
        return "";
    }
    // Action 1 opens the file's folder, 2 the file and 3 the upload page. Action 0 and any value
    // outside 1 .. 3 give "".
    switch (action) {
    case 1:
        return fileUrl(std::filesystem::path(exported_file).parent_path());
    case 2:
        return fileUrl(exported_file);
    case 3:
        return kVideoUploadPage;
    default:
        return "";
    }
}

} // namespace sonavirex::app
