/*
 * Filters the stored recent-project paths down to existing regular files, and writes a new list
 * into the fixed-size array, flagging it as changed only when it differs.
 */
#include "app/process/recent_projects.h"

#include <filesystem>
#include <system_error>

namespace sonavirex::app {

std::vector<std::string> existingRecentProjects(const SettingsValues& values) {
    std::vector<std::string> paths;
    for (const std::string& path : values.recent_files) {
        std::error_code ec;
        // The error_code overload makes unreadable paths count as missing instead of throwing.
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            paths.push_back(path);
        }
    }
    return paths;
}

void storeRecentProjects(const std::vector<std::string>& paths, SettingsValues& values) {
    // Slots beyond paths keep their default empty strings, which clears them.
    std::array<std::string, kRecentFileCount> files;
    for (size_t i = 0; i < paths.size() && i < files.size(); ++i) {
        files[i] = paths[i];
    }
    // The comparison covers the whole stored array, so dropping entries whose files vanished also
    // counts as a change.
    if (files != values.recent_files) {
        values.recent_files = std::move(files);
        values.recent_files_changed = true;
    }
}

} // namespace sonavirex::app
