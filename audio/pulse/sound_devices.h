#pragma once

// What the sound server offers: its outputs (sinks) and inputs (sources),
// each by its unique name, with the description the user sees. The
// server's default device stands in for "the default device" of the lists.

#include <string>
#include <vector>

namespace sonavirex::audio {

enum class SoundFlow { Output, Input };

struct SoundDevice {
    std::string name;        // unique; what the settings store
    std::string description; // what the lists show
    bool is_default = false;
    bool is_monitor = false; // an input that records an output
};

// The lists keep at most this many devices, names cut at 120 characters.
inline constexpr int kMaxSoundDevices = 16;
inline constexpr size_t kMaxSoundDeviceName = 120;

// The shown entry when there is no device at all.
inline constexpr const char* kNoSoundDevices = "no sound devices";

// Volume as the program's sliders hold it: 0..65535.
inline constexpr int kMaxMixerVolume = 65535;

} // namespace sonavirex::audio
