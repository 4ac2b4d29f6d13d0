#pragma once

// The screen recorder's stored choices ("ScreenRecorder", the export
// encoder's section and the export folder) as the recorder uses them, and
// what it opens when an export has ended.

#include "app/export/export_rules.h"
#include "infra/settings/settings_values.h"
#include "video/encode/encoder_tables.h"

#include <map>
#include <string>

namespace sonavirex::app {

struct ScreenRecorderOptions {
    ExportSource source = ExportSource::Window;
    int frame_rate_setting = 30; // 0: automatic, else 15 .. 30
    int post_process = 0;        // 0 .. 3, see postProcessName()
    int quality = 1;
    std::string encoder = video::kDefaultExportEncoder;
    int threads = 1;
    bool cursor_shadow = true;
    bool show_info = true; // the start and end notes
    // The sound path's delay measured on each output (monitor_delay.h), and
    // the one for outputs without their own (the default output's).
    std::map<std::string, double> output_sound_delay_s;
    double sound_delay_s = 0.0;
    std::string export_folder;
    int min_disk_space_mb = 1024; // free space the export folder's drive keeps
};

// The stored values, each brought into its range.
ScreenRecorderOptions screenRecorderOptions(const SettingsValues& settings);
// Writes the options back under their keys.
void storeScreenRecorderOptions(const ScreenRecorderOptions& options, SettingsValues& settings);

// The sound delay of an output ("" the server's default): its own measured
// value, else the common one.
double soundDelayFor(const ScreenRecorderOptions& options, const std::string& output);
// Keeps a measured delay for that output ("" sets the common one).
void setSoundDelay(ScreenRecorderOptions& options, const std::string& output, double delay_s);

// The encoder an export uses: the stored name, except the uncompressed
// default (which would write a quarter of a gigabyte a second at full HD),
// for which the export's compressed default stands.
std::string exportEncoderName(const std::string& stored);

// The address the post-process action opens for an exported file ("" for
// none): its folder, the file itself, or the upload page. Nothing is opened
// for a file that is missing or empty.
std::string postProcessTarget(int action, const std::string& exported_file);

// The upload page of action 3.
inline constexpr const char* kVideoUploadPage = "https://www.youtube.com/upload";

} // namespace sonavirex::app
