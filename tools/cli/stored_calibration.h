#pragma once

// The map calibration the window would use for a camera picture of a given
// size, for the headless pictures: the camera-mode table's values for the
// configured camera at that size, else the calibration stored in the
// settings file's "VIDEO" section (what the window saved at close), else
// none (the map covers the picture). The half field of view stays the
// engine's: the map was computed over it. Call before the session's threads
// start (the settings file's path is resolved once).

#include "app/mapview/map_calibration.h"
#include "engine/settings/engine_settings.h"
#include "infra/ini/ini_document.h"

namespace sonavirex::cli {

app::MapCalibration storedCalibration(int picture_width, int picture_height,
                                      const engine::EngineSettings& engine_settings);

// The same from a settings document in hand.
app::MapCalibration calibrationFor(const IniDocument& settings_file, int picture_width,
                                   int picture_height,
                                   const engine::EngineSettings& engine_settings);

} // namespace sonavirex::cli
