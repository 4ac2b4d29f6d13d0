#pragma once

// The Setup dialog's model: the values it edits (copies of the settings),
// the lists its pages offer with their texts, and the change mask "OK" sends
// to the main window. Cancel simply drops the copy.

#include "infra/settings/settings_values.h"

#include <string>
#include <vector>

namespace sonavirex::app {

// Bits of the change mask.
inline constexpr int kSetupProcessingChanged = 1; // rebuild the engine (back-ends included)
inline constexpr int kSetupOpenClChanged = 4;     // reinstall the OpenCL back-end
inline constexpr int kSetupCudaChanged = 8;       // reinstall the CUDA back-end

struct SetupValues {
    // Processing.
    int sample_rate_hz = 48000;
    int frame_size = 4096;
    int grid_width = 416;
    int grid_height = 234;
    int hires_factor = 1; // 1, 2, 4, 8
    int overlap_divisor = 1;
    double distance_m = 0.5;
    int max_threads = 0;
    // Meteo (the speed of sound follows them).
    double temperature_c = 20.0;
    double pressure_kpa = 101.325;
    double humidity_pct = 50.0;
    bool meteo_auto = true;     // take the array's sensor values
    int temperature_unit = 'C'; // 'C' or 'F'
    int pressure_unit = 2;      // device::PressureUnit
    int base_units = 0;         // 0 metric, 1 imperial
    // Camera: the source ("auto", "synthetic", a device node or a file) and
    // the format asked of it.
    std::string camera_source = "auto";
    int video_width = 1920;
    int video_height = 1080;
    int video_fps = 30;
    // Graphics processors.
    bool enable_opencl = false;
    bool enable_cuda = false;
    int opencl_type = 0;
    int opencl_platform = 0;
    int opencl_device = 0;
    int cuda_device = 0;     // for this run only
    bool use_opencl = false; // the processor in use ("MATH" "OpenCL" / "Cuda")
    bool use_cuda = false;
    // Recording and video.
    int max_record_duration_s = 0;
    std::string recording_encoder;
    int recording_encoder_threads = 0;
    int decoder_hw_accel = 0;
    int decoder_threads = 0;
    std::string skin;

    friend bool operator==(const SetupValues&, const SetupValues&) = default;
};

SetupValues setupValuesFrom(const SettingsValues& settings);
// Writes the values into both the real-time and the offline keys.
void storeSetupValues(const SetupValues& values, SettingsValues& settings);

// The mask for "OK": 0 when nothing that needs a reaction changed.
int setupChangeMask(const SetupValues& before, const SetupValues& after);

// "Video format:" entries, "%i x %i @ %i fps": every size and rate of the
// camera-mode table once, in table order.
struct VideoFormatEntry {
    int width;
    int height;
    int fps;
    std::string text;
};
std::vector<VideoFormatEntry> videoFormatEntries();

// "Max Record Lenght [min]:" entries and their minutes (0: no limit).
struct DurationEntry {
    const char* text;
    int minutes;
};
const std::vector<DurationEntry>& recordDurationEntries();
// The entry shown for a stored duration: the first whose minutes reach it, else 0.
int recordDurationIndex(int stored_seconds);

// "Beamforming Resolution:" entries; index i stores 2^i, at most 8.
const std::vector<std::string>& resolutionEntries();
int hiResFactorForIndex(int index);
int indexForHiResFactor(int factor);

// "Acoustic Image resolution:": "%i x %i (%.1fK pixels) %s", sizes already
// listed skipped; the grids in the same order.
struct GridEntry {
    int width;
    int height;
    std::string text;
};
std::vector<GridEntry> gridEntries();

// "Frame Overlap [%]:" for a divisor: "%.2f%% (%s)".
std::string overlapText(int divisor);
// "Freq Resolution [Hz]:" for a frame size: "%.2fHz" of fs / (2·FRS).
std::string frequencyResolutionText(int sampleRate_hz, int frameSize);
// "Base Distance:" entries ("%.2fm", or "%.1fft" with imperial units) and
// the entry nearest to a distance (the first of equally near ones).
std::vector<std::string> distanceEntries(bool imperial);
int nearestDistanceIndex(double distance_m);

} // namespace sonavirex::app
