/*
 * Copies the settings the Setup dialog edits into a SetupValues and back, and compares two copies
 * to decide what must be rebuilt. It also builds the texts and index mappings of the dialog's
 * lists. setupValuesFrom reads the real-time keys. storeSetupValues writes the shared values into
 * both the real-time and the offline keys, so after a store both kinds agree. setupChangeMask
 * sorts the differences into processing, OpenCL and CUDA bits. Units, camera source, skin,
 * recording and decoder choices set no bit. The list builders read the camera-mode, grid-size and
 * base-distance tables and keep their order.
 */
#include "app/setup/setup_model.h"

#include "app/mapview/camera_modes.h"
#include "array/settings/settings_tables.h"

#include <cmath>
#include <cstdio>

namespace sonavirex::app {
namespace {

// For example, fixed(0.5, 2, "m") gives "0.50m".
std::string fixed(double value, int decimals, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

} // namespace

SetupValues setupValuesFrom(const SettingsValues& s) {
    SetupValues v;
    v.sample_rate_hz = s.realtime_sample_rate;
    v.frame_size = s.realtime_frame_size;
    v.grid_width = s.grid_size_x;
    v.grid_height = s.grid_size_y;
    // A stored hires mode of 0 or less reads as factor 1.
    v.hires_factor = s.offline_hires_mode > 0 ? s.offline_hires_mode : 1;
    v.overlap_divisor = s.realtime_overlap_divisor;
    v.distance_m = s.realtime_distance_m;
    v.max_threads = s.max_threads;
    v.temperature_c = s.temperature_c;
    v.pressure_kpa = s.pressure_kpa;
    v.humidity_pct = s.humidity_pct;
    // Only bit 0 of meteo_flags is the automatic meteo switch.
    v.meteo_auto = (s.meteo_flags & 1) != 0;
    // Any stored unit other than 'F' reads as 'C'.
    v.temperature_unit = s.temperature_unit == 'F' ? 'F' : 'C';
    v.pressure_unit = s.pressure_unit;
    v.base_units = s.base_units;
    v.camera_source = s.camera_source;
    v.video_width = s.video_size_x;
    v.video_height = s.video_size_y;
    v.video_fps = s.video_frame_rate;
    v.enable_opencl = s.enable_opencl;
    v.enable_cuda = s.enable_cuda;
    v.opencl_type = s.opencl_device_type_id;
    v.opencl_platform = s.opencl_platform_id;
    v.opencl_device = s.opencl_device_id;
    v.cuda_device = s.cuda_device;
    v.use_opencl = s.use_opencl;
    v.use_cuda = s.use_cuda;
    v.max_record_duration_s = s.max_record_duration_s;
    v.recording_encoder = s.recording_encoder;
    v.recording_encoder_threads = s.recording_encoder_threads;
    v.decoder_hw_accel = s.decoder_hw_accel;
    v.decoder_threads = s.decoder_threads;
    v.skin = s.skin_style;
    return v;
}

void storeSetupValues(const SetupValues& v, SettingsValues& s) {
    // Chained assignments set the offline key to the same value as the real-time one.
    s.realtime_sample_rate = s.offline_sample_rate = v.sample_rate_hz;
    s.realtime_frame_size = s.offline_frame_size = v.frame_size;
    s.grid_size_x = v.grid_width;
    s.grid_size_y = v.grid_height;
    // The factor is stored as it is, with no mapping back to 0 for factor 1.
    s.offline_hires_mode = v.hires_factor;
    s.realtime_overlap_divisor = s.offline_overlap_divisor = v.overlap_divisor;
    s.realtime_distance_m = s.offline_distance_m = v.distance_m;
    s.max_threads = v.max_threads;
    s.temperature_c = v.temperature_c;
    s.pressure_kpa = v.pressure_kpa;
    s.humidity_pct = v.humidity_pct;
    // Only bit 0 is rewritten and the other bits are kept. Flags 6 with meteo_auto true become 7.
    s.meteo_flags = (s.meteo_flags & ~1) | (v.meteo_auto ? 1 : 0);
    s.temperature_unit = v.temperature_unit;
    s.pressure_unit = v.pressure_unit;
    s.base_units = v.base_units;
    s.camera_source = v.camera_source;
    s.video_size_x = v.video_width;
    s.video_size_y = v.video_height;
    s.video_frame_rate = v.video_fps;
    s.enable_opencl = v.enable_opencl;
    s.enable_cuda = v.enable_cuda;
    s.opencl_device_type_id = v.opencl_type;
    s.opencl_platform_id = v.opencl_platform;
    s.opencl_device_id = v.opencl_device;
    s.cuda_device = v.cuda_device;
    s.use_opencl = v.use_opencl;
    s.use_cuda = v.use_cuda;
    s.max_record_duration_s = v.max_record_duration_s;
    s.recording_encoder = v.recording_encoder;
    s.recording_encoder_threads = v.recording_encoder_threads;
    s.decoder_hw_accel = v.decoder_hw_accel;
    s.decoder_threads = v.decoder_threads;
    s.skin_style = v.skin;
}

int setupChangeMask(const SetupValues& a, const SetupValues& b) {
    int mask = 0;
    // The worker count is part of the engine's build as well.
    const bool processing =
        a.sample_rate_hz != b.sample_rate_hz || a.frame_size != b.frame_size ||
        a.grid_width != b.grid_width || a.grid_height != b.grid_height ||
        a.hires_factor != b.hires_factor || a.overlap_divisor != b.overlap_divisor ||
        a.distance_m != b.distance_m || a.max_threads != b.max_threads ||
        a.temperature_c != b.temperature_c || a.pressure_kpa != b.pressure_kpa ||
        a.humidity_pct != b.humidity_pct || a.video_width != b.video_width ||
        a.video_height != b.video_height || a.video_fps != b.video_fps;
    if (processing) {
        mask |= kSetupProcessingChanged;
    }
    if (a.enable_opencl != b.enable_opencl || a.opencl_type != b.opencl_type ||
        a.opencl_platform != b.opencl_platform || a.opencl_device != b.opencl_device ||
        a.use_opencl != b.use_opencl) {
        mask |= kSetupOpenClChanged;
    }
    // The bits are independent: a grid change together with a CUDA device change gives 1 | 8 = 9.
    if (a.enable_cuda != b.enable_cuda || a.cuda_device != b.cuda_device ||
        a.use_cuda != b.use_cuda) {
        mask |= kSetupCudaChanged;
    }
    return mask;
}

std::vector<VideoFormatEntry> videoFormatEntries() {
    std::vector<VideoFormatEntry> entries;
    for (const CameraMode& mode : builtInCameraModes()) {
        bool listed = false;
        // Each mode is checked against every entry already listed, so repeated modes appear once,
        // at their first place.
        for (const VideoFormatEntry& entry : entries) {
            listed = listed || (entry.width == mode.width && entry.height == mode.height &&
                                entry.fps == mode.fps);
        }
        // Modes with a zero or negative size or rate are left out of the list.
        if (!listed && mode.width > 0 && mode.height > 0 && mode.fps > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%i x %i @ %i fps", mode.width, mode.height, mode.fps);
            entries.push_back({mode.width, mode.height, mode.fps, text});
        }
    }
    return entries;
}

const std::vector<DurationEntry>& recordDurationEntries() {
    static const std::vector<DurationEntry> entries = {
        {"Free Disk Space", 0}, {"5 min", 5},     {"10 min", 10},  {"15 min", 15}, {"20 min", 20},
        {"25 min", 25},         {"30 min", 30},   {"45 min", 45},  {"1 hour", 60}, {"2 hours", 120},
        {"3 hours", 180},       {"4 hours", 240}, {"8 hours", 480}};
    return entries;
}

int recordDurationIndex(int stored_seconds) {
    // Seconds round to the nearest minute. 700 s is 11.67 min, rounds to 12, and the first entry
    // reaching 12 is "15 min", index 3.
    const int minutes = int(std::lround(stored_seconds / 60.0));
    const auto& entries = recordDurationEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].minutes >= minutes) {
            return int(i);
        }
    }
    // Durations above the last entry (480 min) show as index 0, "Free Disk Space"; stored 0 lands
    // there as well.
    return 0;
}

const std::vector<std::string>& resolutionEntries() {
    static const std::vector<std::string> entries = {"Normal (fast)", "x2", "x4", "x8", "x16"};
    return entries;
}

int hiResFactorForIndex(int index) {
    if (index <= 0) {
        return 1;
    }
    // Index 1 gives 2, 2 gives 4, and 3 or more gives 8.
    return 1 << (index > 3 ? 3 : index); // "x16" also gives 8
}

int indexForHiResFactor(int factor) {
    int index = 0;
    // The smallest index whose power of two reaches the factor, capped at 3. Factor 8 or 16 gives
    // 3, factor 3 gives 2, and 1 or less gives 0.
    while (index < 3 && (1 << index) < factor) {
        ++index;
    }
    return index;
}

std::vector<GridEntry> gridEntries() {
    std::vector<GridEntry> entries;
    for (const array::GridSize& grid : array::gridSizes()) {
        bool listed = false;
        for (const GridEntry& entry : entries) {
            listed = listed || (entry.width == grid.width && entry.height == grid.height);
        }
        // Sizes already listed are skipped, so each width and height pair appears once, at its
        // first place in the table.
        if (listed) {
            continue;
        }
        const double ratio = double(grid.width) / grid.height;
        // A label appears only for 16:9, 4:3 or 5:4 within 0.01. Other shapes end the text with a
        // bare space.
        const char* aspect = std::fabs(ratio - 16.0 / 9.0) < 0.01  ? "16:9"
                             : std::fabs(ratio - 4.0 / 3.0) < 0.01 ? "4:3"
                             : std::fabs(ratio - 5.0 / 4.0) < 0.01 ? "5:4"
                                                                   : "";
        char text[96];
        std::snprintf(text, sizeof text, "%i x %i (%.1fK pixels) %s", grid.width, grid.height,
                      grid.width * grid.height / 1024.0, aspect);
        entries.push_back({grid.width, grid.height, text});
    }
    return entries;
}

std::string overlapText(int divisor) {
    static const char* const fractions[] = {"1/2",   "3/4",   "7/8",    "15/16",
                                            "31/32", "63/64", "127/128"};
    int index = 0;
    // The smallest power of two reaching the divisor, capped at index 6, sets d. Divisor 1 gives
    // 100·1/2 = 50.00% (1/2). Divisor 4 gives 100·7/8 = 87.50% (7/8), and so does divisor 3.
    while (index < 6 && (1 << index) < divisor) {
        ++index;
    }
    const double d = double(1 << index);
    char text[48];
    std::snprintf(text, sizeof text, "%.2f%% (%s)", 100.0 * (2.0 * d - 1.0) / (2.0 * d),
                  fractions[index]);
    return text;
}

std::string frequencyResolutionText(int sampleRate_hz, int frameSize) {
    // 48000 Hz with frame size 4096 gives 48000 / 8192 = 5.86Hz. A frame size of 0 or less shows
    // "0.00Hz".
    return fixed(frameSize > 0 ? double(sampleRate_hz) / (2.0 * frameSize) : 0.0, 2, "Hz");
}

std::vector<std::string> distanceEntries(bool imperial) {
    std::vector<std::string> entries;
    for (float d : array::baseDistances()) {
        // Feet are meters × 3.28084, so 0.5 m shows as "1.6ft".
        entries.push_back(imperial ? fixed(d * 3.28084, 1, "ft") : fixed(d, 2, "m"));
    }
    return entries;
}

int nearestDistanceIndex(double distance_m) {
    const auto distances = array::baseDistances();
    int best = 0;
    // Strictly less, so the first of equally near distances wins. An empty table also returns 0.
    for (int i = 1; i < int(distances.size()); ++i) {
        if (std::fabs(distances[size_t(i)] - distance_m) <
            std::fabs(distances[size_t(best)] - distance_m)) {
            best = i;
        }
    }
    return best;
}

} // namespace sonavirex::app
