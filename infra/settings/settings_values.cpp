/*
 * Builds the default record, with the play and record folders set to records_folder and the export
 * folder to exports_folder.
 */
#include "settings_values.h"

namespace sonavirex {

SettingsValues defaultSettings(const std::string& records_folder,
                               const std::string& exports_folder) {
    SettingsValues values;
    values.play_folder = records_folder;
    values.record_folder = records_folder;
    values.export_folder = exports_folder;
    return values;
}

} // namespace sonavirex
