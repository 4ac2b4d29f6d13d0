#pragma once

// The processing settings of the engine as the settings record holds them.
// The settings store fills this from the INI file or a project and calls
// validated(); the engine is built from the validated copy and never sees a
// setting change while it runs.

#include "engine/settings/settings_rules.h"

namespace sonavirex::engine {

// Until a calibration is stored, the half field of view of the default
// 1920x1080 camera mode (tangents of the half angles).
inline constexpr float kDefaultHalfFieldTanX = 0.8f;
inline constexpr float kDefaultHalfFieldTanY = 0.45f;
inline constexpr float kDefaultSoundSpeed_mps = 343.0f;

struct EngineSettings {
    int sampleRate_hz = kDefaultSampleRate;
    int frameSize = kDefaultFrameSize;           // FRS, samples per channel
    int overlapDivisor = kDefaultOverlapDivisor; // ODBF
    float baseDistance_m = 0.5f;
    int hiResFactor = kDefaultHiResFactor;
    array::GridSize grid = kDefaultGrid;
    Weighting weighting = Weighting::None;
    int maxThreads = 0; // 0: chosen from the processor count

    float soundSpeed_mps = kDefaultSoundSpeed_mps; // derived from the meteo values
    // Band limits; the full band is 0 .. sampleRate/2.
    float bandLow_hz = 0.0f;
    float bandHigh_hz = kDefaultSampleRate / 2.0f;

    // Camera half field of view tangents (video calibration).
    float halfFieldTanX = kDefaultHalfFieldTanX;
    float halfFieldTanY = kDefaultHalfFieldTanY;

    // Every field made valid by the rules of settings_rules.h. The array
    // model's 64-channel family flag limits the sample rate. Band limits
    // outside 0 .. fs/2, or not in order, give the full band; a sound speed or
    // field of view that is not a positive number gives its default.
    EngineSettings validated(bool family64) const;

    friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};

} // namespace sonavirex::engine
