/*
 * Turns the program's stored settings into the live session's options. realTimeEngineSettings
 * copies the settings, runs the engine rules for the array's family on the copy and returns a
 * validated EngineSettings built from it. liveSessionOptions starts from the default options and
 * derives the engine settings and the emulated scene from the default layout. It then copies over
 * the listening device, the meteo values and units, the array and camera requests, the firmware
 * image and the GPU choices.
 */
#include "app/live/live_settings.h"

#include "app/engine_settings_rules.h"
#include "gpu/opencl/opencl_kernel_text.h"

namespace sonavirex::app {

engine::EngineSettings realTimeEngineSettings(const SettingsValues& settings,
                                              const array::ArrayLayout& layout) {
    const bool family64 = layout.family == array::DeviceFamily::Channels64;
    // The load pass ran the rules before the array was known; a 64-channel
    // model takes 48 kHz only.
    SettingsValues ruled = settings;
    // The rules run on a copy, so the caller's settings stay as loaded; family64 tells them which
    // array model they serve.
    applyEngineRules(ruled, family64);
    engine::EngineSettings s;
    s.sampleRate_hz = ruled.realtime_sample_rate;
    s.frameSize = ruled.realtime_frame_size;
    s.overlapDivisor = ruled.realtime_overlap_divisor;
    s.baseDistance_m = static_cast<float>(ruled.realtime_distance_m);
    s.grid = array::GridSize{ruled.grid_size_x, ruled.grid_size_y};
    s.weighting = static_cast<engine::Weighting>(ruled.beamforming_weighting);
    s.maxThreads = ruled.max_threads;
    // The upper band edge is the Nyquist frequency: at 48000 Hz it is 24000 Hz.
    s.bandHigh_hz = static_cast<float>(s.sampleRate_hz) / 2.0f;
    return s.validated(family64);
}

LiveSessionOptions liveSessionOptions(const SettingsValues& settings) {
    LiveSessionOptions options = defaultLiveSessionOptions();
    // The engine settings follow the family of the default options' layout, which is dereferenced
    // here.
    options.settings = realTimeEngineSettings(settings, *options.layout);
    options.scene = movingSourceScene(*options.layout, options.settings.baseDistance_m);
    options.play_device = settings.play_device;
    // Bit 0 of meteo_flags is the auto flag: flags 3 give auto, flags 2 give the user's values.
    options.meteo_auto = (settings.meteo_flags & 1) != 0;
    options.meteo_user = {settings.temperature_c, settings.pressure_kpa, settings.humidity_pct};
    // Any unit other than 'F' falls back to Celsius.
    options.meteo_units.temperature = settings.temperature_unit == 'F' ? 'F' : 'C';
    options.meteo_units.pressure = settings.pressure_unit;
    options.meteo_units.imperial = settings.base_units == 1;
    // A setting that does not parse counts as auto.
    std::string error;
    options.array_request =
        parseArrayRequest(settings.array_source, error).value_or(ArrayRequest{});
    options.camera_request =
        parseCameraRequest(settings.camera_source, error).value_or(CameraRequest{});
    options.firmware_image = settings.firmware_image;
    options.gpu.enableOpenCl = settings.enable_opencl;
    options.gpu.enableCuda = settings.enable_cuda;
    options.gpu.opencl.deviceType = settings.opencl_device_type_id;
    options.gpu.opencl.platformIndex = settings.opencl_platform_id;
    options.gpu.opencl.deviceIndex = settings.opencl_device_id;
    options.gpu.opencl.kernelFolder = gpu::executableFolder();
    options.gpu.cudaDevice = settings.cuda_device;
    // CUDA wins when both use flags are set; with neither, gpu_selected stays empty and the maps
    // run on the CPU.
    if (settings.use_cuda) {
        options.gpu_selected = engine::GpuKind::Cuda;
    } else if (settings.use_opencl) {
        options.gpu_selected = engine::GpuKind::OpenCl;
    }
    return options;
}

} // namespace sonavirex::app
