#pragma once

// The map calibration in the settings' "VIDEO" section (FBS, VGSX, VGSY,
// VZCX, VZCY, VOX, VOY), and the one chosen at start-up: the stored values,
// replaced by the camera-mode table's for the configured camera and size
// when the table has them.

#include "app/mapview/map_calibration.h"
#include "infra/settings/settings_values.h"

namespace sonavirex::app {

MapCalibration calibrationFromSettings(const SettingsValues& settings);
void storeCalibration(const MapCalibration& calibration, SettingsValues& settings);
MapCalibration startCalibration(const SettingsValues& settings);

// The three-point fit run on fixed correspondences (a 2° turn at x1/1.4 with
// small random offsets) 56 times, each result and the average logged: a
// check at start that the fit works on this build.
void runCalibrationSelfTest();

} // namespace sonavirex::app
