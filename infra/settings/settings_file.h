#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonavirex {

// Where "Sonavirex.INI" lives: in the configuration folder (platform
// folders.h; SONAVIREX_CONFIG_DIR moves it). Resolved on the first call and
// then fixed for the run; the first call also creates the folder, gives a
// read-only file back its owner's write permission, runs the write test
// (path + ".WRTST") and logs "INI path" and "Data path". Resolve it before
// other threads start. When the folder is not writable, settings still
// read from that path and writes fail.
const std::string& mainIniPath();

// Whether the write test of the INI location passed.
bool mainIniWritable();

// Resolves the INI location for a given configuration and data folder.
// Apart for tests; mainIniPath() calls it once.
std::string resolveIniPath(const std::string& config_folder, const std::string& data_folder,
                           bool* writable);

// The typed operations on the main INI file, read or written at each call
// (see ini_file.h for the rules). The setters return the true result.
int settingsGetInt(std::string_view section, std::string_view key, int fallback);
int64_t settingsGetInt64(std::string_view section, std::string_view key, int64_t fallback);
double settingsGetReal(std::string_view section, std::string_view key, double fallback);
// At most size - 1 bytes; returns whether the result is non-empty.
bool settingsGetString(std::string_view section, std::string_view key, std::string& value,
                       size_t size, std::string_view fallback);
bool settingsSetInt(std::string_view section, std::string_view key, int value);
bool settingsSetInt64(std::string_view section, std::string_view key, int64_t value);
bool settingsSetReal(std::string_view section, std::string_view key, double value);
bool settingsSetString(std::string_view section, std::string_view key, std::string_view value);

// Shortcuts for the section "Settings".
inline constexpr const char* kSettingsSection = "Settings";
inline int settingsGetInt(std::string_view key, int fallback) {
    return settingsGetInt(kSettingsSection, key, fallback);
}
inline bool settingsSetInt(std::string_view key, int value) {
    return settingsSetInt(kSettingsSection, key, value);
}
inline double settingsGetReal(std::string_view key, double fallback) {
    return settingsGetReal(kSettingsSection, key, fallback);
}
inline bool settingsSetReal(std::string_view key, double value) {
    return settingsSetReal(kSettingsSection, key, value);
}
inline bool settingsGetString(std::string_view key, std::string& value, size_t size,
                              std::string_view fallback) {
    return settingsGetString(kSettingsSection, key, value, size, fallback);
}
inline bool settingsSetString(std::string_view key, std::string_view value) {
    return settingsSetString(kSettingsSection, key, value);
}

} // namespace sonavirex
