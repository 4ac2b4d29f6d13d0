/*
 * Clamps or resets each loaded setting to a usable value, in one pass over a SettingsValues after
 * the key table is read. It also filters the name prefix down to characters a file name can take.
 * Fallbacks come from a default-constructed SettingsValues, so changing a default in its
 * definition also changes the reset value here.
 */
#include "settings_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonavirex {

namespace {

bool inRange(int value, int low, int high) {
    return value >= low && value <= high;
}

void keepInSet(int& value, int low, int high, int fallback) {
    if (!inRange(value, low, high)) {
        value = fallback;
    }
}

// The map and camera geometry values are divisors and scale factors.
void keepPositiveScale(double& value, double fallback) {
    // Written as a negated test so that a NaN, which fails every comparison, also falls back.
    if (!(value > 0.0 && value <= 100.0)) {
        value = fallback;
    }
}

// The picture offsets move the map by a fraction of the picture; far beyond
// it they are no calibration, and would overflow the float they become.
void keepOffset(double& value, double fallback) {
    if (!(std::fabs(value) <= 100.0)) {
        value = fallback;
    }
}

// Non-negative values are taken modulo 4; a negative one (which "modulo"
// would keep negative) becomes the default.
void modulo4(int& value, int fallback) {
    // For example, 6 becomes 2 and 3 stays 3, while -3 takes the fallback.
    value = value < 0 ? fallback : value % 4;
}

} // namespace

std::string filterNamePrefix(std::string_view prefix) {
    std::string filtered;
    for (const char c : prefix) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Drops space, every control byte and DEL; bytes from 0x80 up pass, so UTF-8 text keeps
        // its non-ASCII characters. Example: "Rec 01:A" gives "Rec01A".
        if (byte <= 0x20 || byte == 0x7F) {
            continue;
        }
        if (std::string_view("%*,/:<>?\\\"|").find(c) != std::string_view::npos) {
            continue;
        }
        filtered += c;
    }
    return filtered;
}

void applyLoadRules(SettingsValues& s) {
    const SettingsValues defaults;

    // [Settings]
    if (std::fabs(s.av_delay_s) > 0.201) {
        s.av_delay_s = 0.0;
    }
    keepInSet(s.max_video_x, 1, 16384, defaults.max_video_x);
    keepInSet(s.max_video_y, 1, 16384, defaults.max_video_y);
    // Only multiples of five in range survive: 25 stays, while 22 or 55 take the default.
    if (!inRange(s.map_refresh_limit_hz, 15, 50) || s.map_refresh_limit_hz % 5 != 0) {
        s.map_refresh_limit_hz = defaults.map_refresh_limit_hz;
    }
    // Values above 16 are cut to 16, and 1 or less becomes 0: 20 gives 16, 1 gives 0, and 5 stays.
    if (s.rec_mic_boost > 16) {
        s.rec_mic_boost = 16;
    } else if (s.rec_mic_boost <= 1) {
        s.rec_mic_boost = 0;
    }
    keepInSet(s.base_units, 0, 1, defaults.base_units);
    s.name_prefix = filterNamePrefix(s.name_prefix);
    s.min_disk_space_mb = std::max(s.min_disk_space_mb, 1024);
    // Out-of-range values mean no limit, and a short positive limit is raised to five minutes: 60
    // becomes 300, and 100000 becomes 0.
    if (s.max_record_duration_s <= 0.0 || s.max_record_duration_s > 86400.0) {
        s.max_record_duration_s = 0.0; // no limit
    } else if (s.max_record_duration_s < 300.0) {
        s.max_record_duration_s = 300.0;
    }
    keepInSet(s.level_weighting, 0, 2, defaults.level_weighting);
    s.level_time_weighting_s = std::clamp(s.level_time_weighting_s, 0.035, 3.0);
    // Infinities and NaN become 0 rather than being clamped; finite values are held to plus or
    // minus 60 dB.
    s.level_calibration_db = std::isfinite(s.level_calibration_db)
                                 ? std::clamp(s.level_calibration_db, -60.0, 60.0)
                                 : 0.0;

    // [MATH] and [OpenCL]
    s.opencl_device_types &= 0x0E;
    // When both are requested, CUDA is kept and OpenCL is turned off.
    if (s.use_opencl && s.use_cuda) {
        s.use_opencl = false;
    }
    s.opencl_device_type_id &= 0x0E;
    // A device type reduced to no bit falls back to the default.
    if (s.opencl_device_type_id == 0) {
        s.opencl_device_type_id = defaults.opencl_device_type_id;
    }
    s.opencl_platform_id = std::max(s.opencl_platform_id, 0);
    s.opencl_device_id = std::max(s.opencl_device_id, 0);

    // [BEAMFORM]
    s.transparency = std::clamp(s.transparency, 25, 255);

    // [METEO]
    if (!(s.temperature_c >= -50.0 && s.temperature_c <= 80.0)) {
        s.temperature_c = defaults.temperature_c;
    }
    if (!(s.pressure_kpa >= 50.0 && s.pressure_kpa <= 150.0)) {
        s.pressure_kpa = defaults.pressure_kpa;
    }
    s.humidity_pct = std::clamp(s.humidity_pct, 0.0, 100.0);
    // The loaded TUnits never survives: it is always replaced by the default.
    s.temperature_unit = defaults.temperature_unit;
    keepInSet(s.pressure_unit, 1, 5, defaults.pressure_unit);

    // [ScreenRecorder]
    if (s.screen_recorder_fps < 0) {
        s.screen_recorder_fps = defaults.screen_recorder_fps;
    } else if (s.screen_recorder_fps > 30) {
        s.screen_recorder_fps = 30;
    } else if (s.screen_recorder_fps > 0 && s.screen_recorder_fps < 15) {
        s.screen_recorder_fps = 15;
    }
    modulo4(s.screen_recorder_window, defaults.screen_recorder_window);
    modulo4(s.screen_recorder_postprocess, defaults.screen_recorder_postprocess);
    keepInSet(s.screen_recorder_quality, 0, 6, defaults.screen_recorder_quality);
    keepInSet(s.screen_recorder_sound_delay_ms, 0, 2000, defaults.screen_recorder_sound_delay_ms);

    // [Browser]
    keepInSet(s.thumbnail_size, 0, 3, defaults.thumbnail_size);
    keepInSet(s.sort_type, 1, 3, defaults.sort_type);

    // [VIDEO]
    if (!inRange(s.video_size_x, 1, 16384) || !inRange(s.video_size_y, 1, 16384)) {
        s.video_size_x = defaults.video_size_x;
        s.video_size_y = defaults.video_size_y;
    }
    keepInSet(s.video_frame_rate, 1, 240, defaults.video_frame_rate);
    keepInSet(s.video_aspect_class, 0, 2, defaults.video_aspect_class);
    keepPositiveScale(s.video_ratio, defaults.video_ratio);
    keepPositiveScale(s.video_map_zoom, defaults.video_map_zoom);
    keepPositiveScale(s.video_half_field_x, defaults.video_half_field_x);
    keepPositiveScale(s.video_half_field_y, defaults.video_half_field_y);
    keepPositiveScale(s.video_map_width, defaults.video_map_width);
    keepPositiveScale(s.video_map_height, defaults.video_map_height);
    keepOffset(s.video_offset_x, defaults.video_offset_x);
    keepOffset(s.video_offset_y, defaults.video_offset_y);
    keepInSet(s.video_quality, 0, 6, defaults.video_quality);
    // Thread counts handed to the codecs: one at least, never thousands.
    s.recording_encoder_threads = std::clamp(s.recording_encoder_threads, 1, 64);
    s.decoder_threads = std::clamp(s.decoder_threads, 1, 64);
    s.export_encoder_threads = std::clamp(s.export_encoder_threads, 1, 64);
    s.decoder_hw_accel = std::max(s.decoder_hw_accel, 0);
    keepInSet(s.decoder_thread_type, 0, 2, defaults.decoder_thread_type);

    // [WinSysTimer]: 0 leaves the system timer alone.
    if (s.timer_resolution_ns != 0) {
        s.timer_resolution_ns = std::clamp(s.timer_resolution_ns, 100, 5000);
    }
}

} // namespace sonavirex
