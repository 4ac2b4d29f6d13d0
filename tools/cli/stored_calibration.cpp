#include "tools/cli/stored_calibration.h"

#include "app/mapview/calibration_settings.h"
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_file.h"
#include "infra/settings/settings_store.h"

namespace sonavirex::cli {

app::MapCalibration calibrationFor(const IniDocument& settings_file, int picture_width,
                                   int picture_height,
                                   const engine::EngineSettings& engine_settings) {
    // Folders only matter to keys the calibration does not read.
    SettingsValues settings = defaultSettings(std::string(), std::string());
    loadSettings(settings_file, settings);
    // The built-in defaults are the 1920x1080 mode's, which the table below
    // gives for that size anyway: without stored values the map is not moved.
    if (!settings_file.find("VIDEO", "VZCX").has_value()) {
        storeCalibration(app::MapCalibration{}, settings);
    }
    // The table is looked up for the picture this run shows, not for the
    // camera mode the window is set to.
    settings.video_size_x = picture_width;
    settings.video_size_y = picture_height;
    app::MapCalibration calibration = app::startCalibration(settings);
    calibration.halfFieldX = engine_settings.halfFieldTanX;
    calibration.halfFieldY = engine_settings.halfFieldTanY;
    return calibration;
}

app::MapCalibration storedCalibration(int picture_width, int picture_height,
                                      const engine::EngineSettings& engine_settings) {
    return calibrationFor(readIniFile(mainIniPath()).document, picture_width, picture_height,
                          engine_settings);
}

} // namespace sonavirex::cli
