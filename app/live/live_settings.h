#pragma once

// The live session's processing settings from the program's settings: the
// real-time frame settings (BF.RealTime), the grid, the weighting and the
// worker count, after the engine's rules for the array model that will run.

#include "app/live/live_session.h"
#include "infra/settings/settings_values.h"

namespace sonavirex::app {

// The engine settings of the real-time session for an array model.
engine::EngineSettings realTimeEngineSettings(const SettingsValues& settings,
                                              const array::ArrayLayout& layout);

// The 64-microphone model (KV64.D) until an attached array says otherwise;
// its emulated stand-in hears a source circling the scene at the base
// distance. The array and camera as the settings ask ([Devices], auto).
LiveSessionOptions liveSessionOptions(const SettingsValues& settings);

} // namespace sonavirex::app
