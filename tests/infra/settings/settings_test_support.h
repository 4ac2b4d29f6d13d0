#pragma once

#include "infra/ini/ini_number.h"
#include "infra/settings/settings_keys.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace sonavirex::test {

// A field's value as the file would hold it.
template <typename T>
std::string fieldText(const T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        return field ? "1" : "0";
    } else if constexpr (std::is_same_v<T, int>) {
        return formatIniInt(field);
    } else if constexpr (std::is_same_v<T, double>) {
        return formatIniReal(field);
    } else {
        return field;
    }
}

// Visits every key of the load pass, recent files included.
template <typename Visit>
void visitAllKeys(SettingsValues& values, Visit&& visit) {
    visitSettingsKeys(values, visit);
    visitRealTimeKeys(values, visit);
    visitRecentFiles(values, visit);
}

// The text of the field behind (section, key); nullopt for an unknown key.
inline std::optional<std::string> settingText(SettingsValues values, std::string_view section,
                                              std::string_view key) {
    std::optional<std::string> text;
    visitAllKeys(values, [&](std::string_view s, std::string_view k, auto& field, KeySpec) {
        if (!text && s == section && k == key) {
            text = fieldText(field);
        }
    });
    return text;
}

} // namespace sonavirex::test

#include <dirent.h>
#include <sys/stat.h>

namespace sonavirex::test {

inline size_t folderEntriesCount(const std::string& folder) {
    size_t count = 0;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            count += name != "." && name != "..";
        }
        ::closedir(listing);
    }
    return count;
}

inline bool fileExistsAt(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace sonavirex::test
