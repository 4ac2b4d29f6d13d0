#pragma once

// The settings store loads the engine's keys as they stand in the file; the
// engine's own rules (sample rates, frame sizes, snapping of the base
// distance, HiRes, grid sizes, weighting, threads) make them usable. Applied
// right after every load pass, so nothing downstream sees an invalid value.

#include "infra/settings/settings_values.h"

namespace sonavirex::app {

// family64: the selected array delivers the 64-channel packing (48 kHz only).
// At start-up the array is not known yet, so the load pass uses false and the
// session re-applies the rules once the array model is known.
void applyEngineRules(SettingsValues& settings, bool family64);

} // namespace sonavirex::app
