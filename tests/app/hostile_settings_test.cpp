// A settings file written to hurt: every key holds the same hostile value
// (huge, negative, not a number, digits by the megabyte, binary bytes), among
// a megabyte-long line, thousands of unknown keys and binary junk. Loaded as
// the program loads it (the file read, the load pass, the engine's rules),
// every key that sizes a buffer, a thread pool or a picture lands inside its
// limits, and reading it costs about the file's own size.
#include "app/engine_settings_rules.h"
#include "app/live/live_settings.h"
#include "array/layouts/array_layouts.h"
#include "array/settings/settings_tables.h"
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_keys.h"
#include "infra/settings/settings_store.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Bytes malloc holds for the program: ordinary blocks in use plus mmapped blocks, so one very
// large allocation is counted too; only the difference between two calls is used.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Linear search; true when value equals some element of list.
template <typename T, typename List>
bool listed(const List& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The file: every key of the load pass set to value, with the junk around.
std::string hostileFile(const std::string& value) {
    // A UTF-8 byte-order mark and CRLF line ends open the file.
    std::string text = "\xEF\xBB\xBF[Settings]\r\n";
    // One key carrying a 1 MiB value of sevens.
    text += "Long=" + std::string(1 << 20, '7') + "\r\n";
    // 20000 keys the loader does not know, with values 0 down to -19999.
    for (int i = 0; i < 20000; ++i) {
        text += "Unknown" + std::to_string(i) + "=" + std::to_string(-i) + "\r\n";
    }
    // The length 8 is given so the embedded zero byte and what follows it are kept; the literal
    // would otherwise end there.
    text += std::string("\x01\xFF\x00\x7F=\x80\r\n", 8);
    SettingsValues defaults;
    std::string section;
    // Writes a section header only when the visited key's section differs from the previous one,
    // so consecutive keys of a section share one header and a section visited again later gets
    // another.
    const auto add = [&](std::string_view s, std::string_view key, auto&, KeySpec) {
        if (s != section) {
            section = s;
            text += "[" + section + "]\r\n";
        }
        text += std::string(key) + "=" + value + "\r\n";
    };
    // The defaults only give the visitors values to walk; every key written gets the same hostile
    // text, whatever its type.
    visitSettingsKeys(defaults, add);
    visitRealTimeKeys(defaults, add);
    visitRecentFiles(defaults, add);
    return text;
}

// A named check; the name is printed when holds returns false.
struct Limit {
    const char* what;
    std::function<bool(const SettingsValues&)> holds;
};

// Built once on first use and shared by every round of the test.
const std::vector<Limit>& limits() {
    static const std::vector<Limit> table = {
        {"grid",
         [](const SettingsValues& v) {
             return listed(array::gridSizes(), array::GridSize{v.grid_size_x, v.grid_size_y});
         }},
        {"frame sizes",
         [](const SettingsValues& v) {
             return listed(array::frameSizes(), v.offline_frame_size) &&
                    listed(array::frameSizes(), v.realtime_frame_size);
         }},
        {"overlap",
         [](const SettingsValues& v) {
             return listed(array::overlapDivisors(), v.offline_overlap_divisor) &&
                    listed(array::overlapDivisors(), v.realtime_overlap_divisor);
         }},
        {"sample rates",
         [](const SettingsValues& v) {
             return listed(array::sampleRates(), v.offline_sample_rate) &&
                    listed(array::sampleRates(), v.realtime_sample_rate);
         }},
        {"hi-res factor",
         [](const SettingsValues& v) {
             // The factor must be 1, 2, 4 or 8 and its product with the frame size at most 32768:
             // factor 8 with frame size 4096 is just allowed, 8 with 8192 is not.
             return listed(std::vector{1, 2, 4, 8}, v.offline_hires_mode) &&
                    v.offline_hires_mode * v.offline_frame_size <= 8 * 4096;
         }},
        {"base distances",
         [](const SettingsValues& v) {
             // The distances are cast to float before the search, so the match is made at float
             // precision.
             return listed(array::baseDistances(), float(v.offline_distance_m)) &&
                    listed(array::baseDistances(), float(v.realtime_distance_m));
         }},
        {"engine threads",
         [](const SettingsValues& v) { return v.max_threads >= 0 && v.max_threads <= 64; }},
        {"codec threads",
         [](const SettingsValues& v) {
             for (const int n :
                  {v.recording_encoder_threads, v.decoder_threads, v.export_encoder_threads}) {
                 if (n < 1 || n > 64) {
                     return false;
                 }
             }
             return true;
         }},
        {"video size",
         [](const SettingsValues& v) {
             return v.video_size_x >= 1 && v.video_size_x <= 16384 && v.video_size_y >= 1 &&
                    v.video_size_y <= 16384 && v.max_video_x >= 1 && v.max_video_x <= 16384 &&
                    v.max_video_y >= 1 && v.max_video_y <= 16384;
         }},
        {"frame rates",
         [](const SettingsValues& v) {
             return v.video_frame_rate >= 1 && v.video_frame_rate <= 240 &&
                    v.screen_recorder_fps >= 0 && v.screen_recorder_fps <= 30;
         }},
        {"picture geometry",
         [](const SettingsValues& v) {
             for (const double x : {v.video_ratio, v.video_map_zoom, v.video_half_field_x,
                                    v.video_half_field_y, v.video_map_width, v.video_map_height}) {
                 // Written as a negated range so that NaN fails: every comparison with NaN is
                 // false.
                 if (!(x > 0.0 && x <= 100.0)) {
                     return false;
                 }
             }
             // fabs of NaN is NaN, which fails these bounds as well.
             return std::fabs(v.video_offset_x) <= 100.0 && std::fabs(v.video_offset_y) <= 100.0;
         }},
        {"recording limits",
         [](const SettingsValues& v) {
             // At least 1024 MB of free disk must be required, and the duration must lie within
             // one day, 86400 s.
             return v.min_disk_space_mb >= 1024 && v.max_record_duration_s >= 0.0 &&
                    v.max_record_duration_s <= 86400.0;
         }},
        {"level meter",
         [](const SettingsValues& v) {
             return v.level_time_weighting_s >= 0.035 && v.level_time_weighting_s <= 3.0 &&
                    std::fabs(v.level_calibration_db) <= 60.0 && std::fabs(v.av_delay_s) <= 0.201;
         }},
        {"meteo",
         [](const SettingsValues& v) {
             return v.temperature_c >= -50.0 && v.temperature_c <= 80.0 && v.pressure_kpa >= 50.0 &&
                    v.pressure_kpa <= 150.0 && v.humidity_pct >= 0.0 && v.humidity_pct <= 100.0;
         }},
        {"choices",
         [](const SettingsValues& v) {
             // Timer resolution 0 is accepted on its own, otherwise it must lie in 100 to 5000 ns;
             // the sound delay must lie in 0 to 2000 ms.
             return v.transparency >= 25 && v.transparency <= 255 && v.map_refresh_limit_hz >= 15 &&
                    v.map_refresh_limit_hz <= 50 && v.thumbnail_size >= 0 &&
                    v.thumbnail_size <= 3 && v.sort_type >= 1 && v.sort_type <= 3 &&
                    v.screen_recorder_sound_delay_ms >= 0 &&
                    v.screen_recorder_sound_delay_ms <= 2000 &&
                    (v.timer_resolution_ns == 0 ||
                     (v.timer_resolution_ns >= 100 && v.timer_resolution_ns <= 5000));
         }},
        {"texts within their buffers",
         [](const SettingsValues& v) {
             // Each text's length stays strictly below the count given for it.
             return v.name_prefix.size() < 63 && v.play_device.size() < 120 &&
                    v.skin_style.size() < 127 && v.recording_encoder.size() < 63 &&
                    v.record_folder.size() < 276 && v.recent_files[0].size() < 260;
         }},
    };
    return table;
}

TEST(HostileSettings, EveryBufferSizingKeyIsClampedAndReadingStaysBounded) {
    // Used for every key in turn: the int limits, digits too long for any integer type, -1, 0, NaN
    // and infinity texts, floating extremes, a hex form, 1 MiB of nines, and four raw bytes kept
    // with their length.
    const std::string values[] = {
        "2147483647",
        "-2147483648",
        "99999999999999999999999999",
        "-1",
        "0",
        "nan",
        "-inf",
        "1e308",
        "-1e308",
        "0x7FFFFFFF",
        std::string(1 << 20, '9'),
        std::string("\x01\xFE\x80\x7F", 4),
    };
    test::TempFolder folder;
    const std::string path = folder.file("Sonavirex.INI");
    for (const std::string& value : values) {
        // Only the first 32 characters are traced, so the 1 MiB values do not flood the log.
        SCOPED_TRACE(value.substr(0, 32));
        const std::string text = hostileFile(value);
        // Binary mode writes the bytes unchanged, and truncation drops whatever the previous round
        // wrote.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        // Heap is measured before the defaults are built and the file is read, so their cost
        // counts toward the bound.
        const size_t before = heapInUse();
        SettingsValues loaded = defaultSettings("/records", "/exports");
        {
            // The check sits inside this block so the snapshot is still alive when heap use is
            // measured; the bound of four times the file plus 32 MiB grows with the file, so with
            // 1 MiB values each key adds about 1 MiB to both.
            const IniSnapshot snapshot = readIniFile(path);
            loadSettings(snapshot.document, loaded);
            EXPECT_LT(heapInUse() - before, 4 * text.size() + (32u << 20));
        }
        // Limits are checked only after the engine rules, the last of the three load steps.
        applyEngineRules(loaded, false);
        for (const Limit& limit : limits()) {
            EXPECT_TRUE(limit.holds(loaded)) << limit.what;
        }
        // The engine the window would build from them.
        const engine::EngineSettings engine =
            realTimeEngineSettings(loaded, *array::defaultLayoutForMicCount(64));
        EXPECT_TRUE(listed(array::frameSizes(), engine.frameSize));
        EXPECT_TRUE(listed(array::gridSizes(), engine.grid));
        EXPECT_GE(engine.maxThreads, 0);
        EXPECT_LE(engine.maxThreads, 64);
    }
}

} // namespace
} // namespace sonavirex::app
