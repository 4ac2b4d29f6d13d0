#pragma once

// The first start (no settings file yet): the engine's grid and overlap are
// chosen so this machine keeps real time (app::chooseFirstStartSettings over
// the real engine), and stored in the settings. Later starts keep what the
// user has.

#include "array/layouts/array_layouts.h"
#include "infra/settings/settings_values.h"

#include <string>

namespace sonavirex::app {

// When settings.first_start: measures, stores the choice into settings and
// returns the report to show once (also logged). Otherwise returns "".
std::string applyFirstStartDefaults(SettingsValues& settings, const array::ArrayLayout& layout);

} // namespace sonavirex::app
