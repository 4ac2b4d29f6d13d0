#pragma once

#include <array>
#include <map>
#include <string>

namespace sonavirex {

// One camera property of section "CameraControl" ("%s.Value", "%s.Auto",
// "%s.Valid").
struct CameraControlSetting {
    int value = 0;
    bool automatic = true;
    int valid = 0;
};

inline constexpr const char* kCameraControlNames[] = {
    "Exposure", "Brightness", "Gamma",     "Contrast",     "Gain",
    "Hue",      "Saturation", "Sharpness", "WhiteBalance", "BackLightComp",
};
inline constexpr size_t kCameraControlCount = std::size(kCameraControlNames);

inline constexpr size_t kRecentFileCount = 32;

// The program's persistent settings, one field per key of "Sonavirex.INI",
// with the defaults in force before the file is read. Owned by the window
// thread; other threads get copies. The engine's fields (BF.Offline,
// BF.RealTime, BEAMFORM SizeX/SizeY/WeightingBF, MATH MaxThreads) hold what
// the file says: the application applies the engine's own validation to them
// after the load pass (see settings_store.h).
struct SettingsValues {
    // [Settings]
    bool show_video_export_info = true;
    bool auto_play_adjust = true;
    bool zoom_button = false;
    double av_delay_s = 0.0;
    int max_video_x = 3840;
    int max_video_y = 2400;
    int map_refresh_limit_hz = 25; // "MPRR"
    int rec_mic_boost = 0;
    bool first_start = true; // "FS1": read at start, always saved as 0
    int base_units = 0;      // 0 metric, 1 imperial
    std::string name_prefix = "SX";
    int min_disk_space_mb = 1024;
    double max_record_duration_s = 3600.0; // 0: no limit
    int level_weighting = 1;               // "Weighting": 0 Z, 1 A, 2 C
    double level_time_weighting_s = 0.125; // "Weighting[s]"
    double level_calibration_db = 0.0;     // "LevelCalibration[dB]": makes the meters read dB SPL
    std::string play_folder;               // defaults: the records folder
    std::string record_folder;
    std::string export_folder;  // default: the exports folder
    int advanced_mode_code = 0; // "AdMd"; 5046 turns the hidden advanced mode on
    std::string skin_style = "Jet";
    bool control_style = false;
    std::string instance_mutex; // "Mutex"

    // [Window]
    bool window_maximized = true;

    // [RecentFiles]
    std::array<std::string, kRecentFileCount> recent_files;
    bool recent_files_changed = false; // the list is saved only when set

    // [Audio]
    std::string play_device;

    // [Devices]: which array and camera the program uses
    std::string array_source = "auto";  // auto, emulated or a serial number
    std::string camera_source = "auto"; // auto, synthetic, /dev/videoN or a video file
    // The array firmware offered to devices that run another version ("": none).
    std::string firmware_image;

    // [MATH]
    int opencl_device_types = 4; // "Devices[OpenCL]", masked with 0x0E
    int color_mode = 0;
    bool enable_opencl = true;
    bool enable_cuda = true;
    bool use_opencl = false; // "OpenCL"
    bool use_cuda = false;   // "Cuda"
    int max_threads = 0;     // engine-validated; 0 or less: automatic

    // [OpenCL], written after a successful OpenCL installation
    int opencl_device_type_id = 4;
    int opencl_platform_id = 0;
    int opencl_device_id = 0;

    // The CUDA device, chosen in Setup: kept for the program's run only (no
    // key); an index beyond the device count installs device 0.
    int cuda_device = 0;

    // [BF.Offline] and [BF.RealTime], engine-validated
    int offline_sample_rate = 48000;
    int offline_frame_size = 4096;
    int offline_overlap_divisor = 1;
    double offline_distance_m = 1.0;
    int offline_hires_mode = 1;
    int realtime_sample_rate = 48000;
    int realtime_frame_size = 4096;
    int realtime_overlap_divisor = 1;
    double realtime_distance_m = 1.0;

    // [BEAMFORM]
    int transparency = 153;
    int beamforming_weighting = 0; // engine-validated
    int grid_size_x = 384;         // engine-validated
    int grid_size_y = 216;         // engine-validated
    bool display_mic_array = false;

    // [METEO]
    int meteo_flags = 1;
    double temperature_c = 20.0;
    double pressure_kpa = 101.325;
    double humidity_pct = 50.0;
    int temperature_unit = 67; // 'C', whatever the file says
    int pressure_unit = 2;     // 1 hPa, 2 kPa, 3 mBar, 4 mmHg, 5 inHg

    // [ScreenRecorder]
    int screen_recorder_fps = 30; // 0: off
    int screen_recorder_window = 1;
    int screen_recorder_postprocess = 0;
    int screen_recorder_quality = 1;
    // The measured delay of the output's monitor (0 .. 2000; 0 not measured),
    // for outputs without a value of their own.
    int screen_recorder_sound_delay_ms = 0;
    // [ScreenRecorder.SoundDelay]: the delay measured on each output, by its
    // unique name (0 .. 2000 ms).
    std::map<std::string, int> output_sound_delay_ms;

    // [Browser]
    int thumbnail_size = 1;
    bool sort_descending = false; // "SortOrder"
    int sort_type = 2;            // 1 name, 2 date, 3 size

    // [VIDEO]: the saved camera record. The calibration defaults are those
    // of the built-in mode for the default size, 1920x1080 at 30 fps.
    int video_size_x = 1920;
    int video_size_y = 1080;
    int video_frame_rate = 30;  // "FrameRate", read and written under that key
    bool video_valid = false;   // "Vld" (an older file may have "Vd")
    int video_aspect_class = 1; // "VRM": 0 4:3 or other, 1 16:9, 2 5:4
    double video_ratio = 16.0 / 9.0;
    double video_map_zoom = 1.16; // "FBS"
    double video_half_field_x = 0.8;
    double video_half_field_y = 0.45;
    double video_map_width = 1.16;
    double video_map_height = 1.16;
    double video_offset_x = 0.005;
    double video_offset_y = -0.069;
    bool video_mirrored = false; // "VMRR"
    std::string camera_identity; // "CAMVIDPID"
    int video_quality = 2;

    // [VIDEO.Encoder], [VIDEO.Decoder], [VIDEO.EXPORT.Encoder]
    std::string recording_encoder = "h264_nvenc";
    int recording_encoder_threads = 1;
    int decoder_threads = 1;
    int decoder_hw_accel = 0;
    int decoder_thread_type = 0; // 0 auto, 1 frame, 2 slice
    std::string export_encoder = "rawvideo";
    int export_encoder_threads = 1;
    bool export_cursor_shadow = true;

    // [CameraControl]
    std::array<CameraControlSetting, kCameraControlCount> camera_controls;

    // [WinSysTimer]
    int timer_resolution_ns = 500;

    // [Test]
    int encoders_test = 1;
    int decoders_test = 1;

    bool advancedMode() const { return advanced_mode_code == 5046; }
};

// The defaults, with the folder keys set to the given folders.
SettingsValues defaultSettings(const std::string& records_folder,
                               const std::string& exports_folder);

} // namespace sonavirex
