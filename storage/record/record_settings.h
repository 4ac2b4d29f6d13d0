#pragma once

// The part of the process's settings record that opening a record installs:
// the array, its geometry, the sample rate and the weather of the recording.
// The session hands its current values in and takes the installed ones back.

#include "array/layouts/array_layouts.h"

#include <cstdint>
#include <vector>

namespace sonavirex::storage {

inline constexpr int kSourceModePlayback = 2;

struct RecordSettings {
    int channels = 0;
    bool widePacking = false;
    int32_t micArrayId = 0;
    int sampleRate_hz = 0;
    std::vector<array::MicPosition> mics; // index: microphone number - 1
    float temperature_C = 0.0f;
    float pressure_kPa = 0.0f;
    float humidity_pct = 0.0f;
    float soundSpeed_mps = 0.0f; // in force now; a record's own is never installed
    float baseDistance_m = 0.0f;
    int sourceMode = 0; // 2 while a record plays
};

} // namespace sonavirex::storage
