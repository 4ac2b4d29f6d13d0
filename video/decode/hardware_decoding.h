#pragma once

#include <string>

namespace sonavirex::video {

// The decoding mode setting ("HWAccel" in section "VIDEO.Decoder"): 0
// software, 1 CUDA, 2 DXVA2, 3 D3D11VA, 4 QSV, 5 OpenCL. Modes whose device
// type this FFmpeg build or machine lacks fail their test and are not offered.
inline constexpr int kDecodingModes = 6;
const char* decodingModeName(int mode);
// FFmpeg's AVHWDeviceType for the mode (AV_HWDEVICE_TYPE_NONE for 0 and
// unknown modes), as int to keep FFmpeg out of this header.
int hardwareDeviceType(int mode);
// True when the mode's device can be opened on this machine (mode 0, software
// decoding, always can); the device is closed again at once.
bool openHardwareDevice(int mode);

// The automatic audio-to-video delay: the camera shows a picture on average
// three quarters of a frame late, plus 15 ms of processing, less the sound's
// travel from the scene to the array (base distance / sound speed), which
// makes the audio late instead.
double automaticVideoDelaySeconds(double base_distance_m, double sound_speed_m_s,
                                  double camera_frame_rate);

} // namespace sonavirex::video
