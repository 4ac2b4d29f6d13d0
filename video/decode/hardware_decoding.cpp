/*
 * Maps decoding mode numbers to names and to FFmpeg hardware device types, checks whether a mode's
 * device opens, and computes the automatic audio-to-video delay.
 */
#include "video/decode/hardware_decoding.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace sonavirex::video {

const char* decodingModeName(int mode) {
    switch (mode) {
    case 0:
        return "none";
    case 1:
        return "CUDA";
    case 2:
        return "DXVA2";
    case 3:
        return "D3D11VA";
    case 4:
        return "QSV";
    case 5:
        return "OpenCL";
    default:
        // A mode outside 0 to 5 gets an empty name.
        return "";
    }
}

int hardwareDeviceType(int mode) {
    switch (mode) {
    case 1:
        return AV_HWDEVICE_TYPE_CUDA;
    case 2:
        return AV_HWDEVICE_TYPE_DXVA2;
    case 3:
        return AV_HWDEVICE_TYPE_D3D11VA;
    case 4:
        return AV_HWDEVICE_TYPE_QSV;
    case 5:
        return AV_HWDEVICE_TYPE_OPENCL;
    default:
        return AV_HWDEVICE_TYPE_NONE;
    }
}

bool openHardwareDevice(int mode) {
    if (mode == 0) {
        return true;
    }
    const auto type = static_cast<AVHWDeviceType>(hardwareDeviceType(mode));
    if (type == AV_HWDEVICE_TYPE_NONE) {
        return false;
    }
    AVBufferRef* device = nullptr;
    const int result = av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0);
    // The device is only probed: it is released at once, and only the result of the create call is
    // kept.
    av_buffer_unref(&device);
    return result == 0;
}

// Example: at 25 frames/s, 3.43 m and 343 m/s the result is 0.03 + 0.015 - 0.01 = 0.035 s; a speed
// or rate of zero or less drops its term.
double automaticVideoDelaySeconds(double base_distance_m, double sound_speed_m_s,
                                  double camera_frame_rate) {
    const double travel = sound_speed_m_s > 0.0 ? base_distance_m / sound_speed_m_s : 0.0;
    const double camera = camera_frame_rate > 0.0 ? 0.75 / camera_frame_rate : 0.0;
    return camera + 0.015 - travel;
}

} // namespace sonavirex::video
