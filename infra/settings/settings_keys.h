/*
 * Lists every settings key once, as templates that walk the fields of SettingsValues with a
 * visitor the caller supplies, so the same table can drive both reading and writing. Each visit
 * gets a section, a key, a reference to the field and a KeySpec. The KeySpec says whether the save
 * pass writes the key and, for strings, gives the buffer size and whether an over-long value is
 * dropped. The real-time beamforming keys are walked after the main walk, so their defaults can be
 * the offline values just loaded; the recent-file keys have a walk of their own. Most visits pass
 * the key as a const char*, but the loops pass a std::string, so a visitor must accept both.
 */
#pragma once

#include "infra/settings/settings_values.h"

#include <cstddef>
#include <string>

namespace sonavirex {

// How the load and save passes treat one key.
struct KeySpec {
    bool saved = false; // written by the save pass at close
    size_t size = 0;    // strings: buffer size including a terminator
    bool path = false;  // strings: an over-long value counts as missing, never cut
};

// Used for number and bool keys: only saved is set, so size stays 0 and path stays false.
inline constexpr KeySpec kSaved{true};
// Read by the load pass and never written back at close.
inline constexpr KeySpec kReadOnly{false};
// For example, savedText(63) is saved and holds at most 62 characters, because the buffer size
// counts the terminator.
inline constexpr KeySpec savedText(size_t size) {
    return KeySpec{true, size, false};
}
// Like savedText, but the value is a path: one too long for the buffer is treated as absent
// instead of being shortened into a different path.
inline constexpr KeySpec savedPath(size_t size) {
    return KeySpec{true, size, true};
}
inline constexpr KeySpec readText(size_t size) {
    return KeySpec{false, size, false};
}

// The key table: calls visit(section, key, field, spec) for every key of the
// load pass, in file order, with field an int&, double&, bool& or
// std::string&. The recent-file list is apart (visitRecentFiles): it is
// saved only when it changed.
template <typename Visit>
void visitSettingsKeys(SettingsValues& s, Visit&& visit) {
    // One pointer is reused and reassigned at each group, so the keys of a group share its section
    // name; groups with a literal section pass the name directly.
    const char* section = "Settings";
    visit(section, "ShowVideoExportInfo", s.show_video_export_info, kSaved);
    visit(section, "AutoPlayAdj", s.auto_play_adjust, kSaved);
    visit(section, "BtnZoom", s.zoom_button, kSaved);
    visit(section, "AVDelay[s]", s.av_delay_s, kSaved);
    visit(section, "MaxVideoX", s.max_video_x, kReadOnly);
    visit(section, "MaxVideoY", s.max_video_y, kReadOnly);
    visit(section, "MPRR", s.map_refresh_limit_hz, kSaved);
    visit(section, "RecMicBoost", s.rec_mic_boost, kSaved);
    visit(section, "FS1", s.first_start, kSaved);
    visit(section, "BaseUnits", s.base_units, kSaved);
    visit(section, "NamePrefix", s.name_prefix, savedText(63));
    visit(section, "MinDiskSpace[MB]", s.min_disk_space_mb, kSaved);
    visit(section, "MaxRecordDuration[sec]", s.max_record_duration_s, kSaved);
    visit(section, "Weighting", s.level_weighting, kSaved);
    visit(section, "Weighting[s]", s.level_time_weighting_s, kSaved);
    visit(section, "LevelCalibration[dB]", s.level_calibration_db, kSaved);
    visit(section, "PlayFolder", s.play_folder, savedPath(261));
    visit(section, "RecordFolder", s.record_folder, savedPath(276));
    visit(section, "ExportFolder", s.export_folder, savedPath(276));
    visit(section, "AdMd", s.advanced_mode_code, kReadOnly);
    visit(section, "SkinStyle", s.skin_style, savedText(127));
    visit(section, "ControlStyle", s.control_style, kReadOnly);
    visit(section, "Mutex", s.instance_mutex, readText(63)); // written when generated

    visit("Window", "Maximized", s.window_maximized, kSaved);
    visit("Audio", "PlayDevice", s.play_device, savedText(120));
    visit("Devices", "Array", s.array_source, savedText(63));
    visit("Devices", "Camera", s.camera_source, savedText(276));
    visit("Devices", "FirmwareImage", s.firmware_image, savedText(276));

    section = "MATH";
    // Devices[OpenCL] is read only here, while the other MATH keys are saved.
    visit(section, "Devices[OpenCL]", s.opencl_device_types, kReadOnly);
    visit(section, "ColorMode", s.color_mode, kSaved);
    visit(section, "EnableOpenCL", s.enable_opencl, kSaved);
    visit(section, "EnableCUDA", s.enable_cuda, kSaved);
    visit(section, "OpenCL", s.use_opencl, kSaved);
    visit(section, "Cuda", s.use_cuda, kSaved);
    visit(section, "MaxThreads", s.max_threads, kSaved);

    // Written by the OpenCL installation, not at close.
    visit("OpenCL", "DevTypeID", s.opencl_device_type_id, kReadOnly);
    visit("OpenCL", "PlatformID", s.opencl_platform_id, kReadOnly);
    visit("OpenCL", "DevID", s.opencl_device_id, kReadOnly);

    section = "BF.Offline";
    visit(section, "SR[sps]", s.offline_sample_rate, kSaved);
    visit(section, "FRS", s.offline_frame_size, kSaved);
    visit(section, "ODBF", s.offline_overlap_divisor, kSaved);
    visit(section, "Distance[m]", s.offline_distance_m, kSaved);
    visit(section, "HiResMode", s.offline_hires_mode, kSaved);

    section = "BEAMFORM";
    visit(section, "Transparency", s.transparency, kSaved);
    visit(section, "WeightingBF", s.beamforming_weighting, kSaved);
    visit(section, "SizeX", s.grid_size_x, kSaved);
    visit(section, "SizeY", s.grid_size_y, kSaved);
    visit(section, "DisplayMicArray", s.display_mic_array, kSaved);

    section = "METEO";
    visit(section, "Flags", s.meteo_flags, kSaved);
    visit(section, "T[C]", s.temperature_c, kSaved);
    visit(section, "P[kPa]", s.pressure_kpa, kSaved);
    visit(section, "Rh[pct]", s.humidity_pct, kSaved);
    visit(section, "TUnits", s.temperature_unit, kSaved);
    visit(section, "PUnits", s.pressure_unit, kSaved);

    section = "ScreenRecorder";
    visit(section, "FPS[Hz]", s.screen_recorder_fps, kSaved);
    visit(section, "RecWindow", s.screen_recorder_window, kSaved);
    visit(section, "PostprocessAction", s.screen_recorder_postprocess, kSaved);
    visit(section, "VideoQuality", s.screen_recorder_quality, kSaved);
    visit(section, "SoundDelay[ms]", s.screen_recorder_sound_delay_ms, kSaved);

    section = "Browser";
    visit(section, "ThumbnailSize", s.thumbnail_size, kSaved);
    visit(section, "SortOrder", s.sort_descending, kSaved);
    visit(section, "SortType", s.sort_type, kSaved);

    section = "VIDEO";
    // The same key name in another section is a different entry: VIDEO SizeX is not BEAMFORM
    // SizeX.
    visit(section, "SizeX", s.video_size_x, kSaved);
    visit(section, "SizeY", s.video_size_y, kSaved);
    visit(section, "FrameRate", s.video_frame_rate, kSaved);
    // Vld is visited after Vd, and only Vld is written at close, so a saved file carries the value
    // under Vld alone.
    visit(section, "Vd", s.video_valid, kReadOnly); // older files; "Vld" decides
    visit(section, "Vld", s.video_valid, kSaved);
    visit(section, "VRM", s.video_aspect_class, kSaved);
    visit(section, "VR", s.video_ratio, kSaved);
    visit(section, "FBS", s.video_map_zoom, kSaved);
    visit(section, "VGSX", s.video_half_field_x, kSaved);
    visit(section, "VGSY", s.video_half_field_y, kSaved);
    visit(section, "VZCX", s.video_map_width, kSaved);
    visit(section, "VZCY", s.video_map_height, kSaved);
    visit(section, "VOX", s.video_offset_x, kSaved);
    visit(section, "VOY", s.video_offset_y, kSaved);
    visit(section, "VMRR", s.video_mirrored, kSaved);
    visit(section, "CAMVIDPID", s.camera_identity, savedText(127));
    visit(section, "VideoQuality", s.video_quality, kSaved);

    // EncName and MaxThreads appear in both encoder sections, one set for recording and one for
    // export.
    visit("VIDEO.Encoder", "EncName", s.recording_encoder, savedText(63));
    visit("VIDEO.Encoder", "MaxThreads", s.recording_encoder_threads, kSaved);
    visit("VIDEO.Decoder", "MaxThreads", s.decoder_threads, kSaved);
    visit("VIDEO.Decoder", "HWAccel", s.decoder_hw_accel, kSaved);
    visit("VIDEO.Decoder", "ThreadType", s.decoder_thread_type, kSaved);
    visit("VIDEO.EXPORT.Encoder", "EncName", s.export_encoder, savedText(63));
    visit("VIDEO.EXPORT.Encoder", "MaxThreads", s.export_encoder_threads, kSaved);
    visit("VIDEO.EXPORT.Encoder", "CursorShadow", s.export_cursor_shadow, kSaved);

    // Written by the camera code at each change, not at close.
    for (size_t i = 0; i < kCameraControlCount; ++i) {
        // A std::string, so that + can append the suffix to build each key.
        const std::string name = kCameraControlNames[i];
        visit("CameraControl", name + ".Value", s.camera_controls[i].value, kReadOnly);
        visit("CameraControl", name + ".Auto", s.camera_controls[i].automatic, kReadOnly);
        visit("CameraControl", name + ".Valid", s.camera_controls[i].valid, kReadOnly);
    }

    visit("WinSysTimer", "Res[ns]", s.timer_resolution_ns, kReadOnly);
    visit("Test", "EncodersTest", s.encoders_test, kReadOnly);
    visit("Test", "DecodersTest", s.decoders_test, kReadOnly);
}

// "BF.RealTime" is read after the rest: its defaults are the loaded
// "BF.Offline" values.
template <typename Visit>
void visitRealTimeKeys(SettingsValues& s, Visit&& visit) {
    const char* section = "BF.RealTime";
    // These are the same key names as in BF.Offline, but in a separate section with separate
    // fields; HiResMode has no real-time counterpart.
    visit(section, "SR[sps]", s.realtime_sample_rate, kSaved);
    visit(section, "FRS", s.realtime_frame_size, kSaved);
    visit(section, "ODBF", s.realtime_overlap_divisor, kSaved);
    visit(section, "Distance[m]", s.realtime_distance_m, kSaved);
}

template <typename Visit>
void visitRecentFiles(SettingsValues& s, Visit&& visit) {
    // Keys are numbered from 1: index 0 is File1, and index kRecentFileCount - 1 is the last file
    // key.
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        // Each entry is a path, so an over-long file name is dropped rather than cut.
        visit("RecentFiles", "File" + std::to_string(i + 1), s.recent_files[i], savedPath(260));
    }
}

} // namespace sonavirex
