#pragma once

// The recent-projects list as the settings file keeps it ("RecentFiles",
// "File1" ... "File32", most recent first). Read at start-up without the
// entries whose file is gone; written back only when it changed.

#include "infra/settings/settings_values.h"

#include <string>
#include <vector>

namespace sonavirex::app {

// The stored entries that are not empty and whose file exists, in order.
std::vector<std::string> existingRecentProjects(const SettingsValues& values);

// Puts paths (at most kRecentFileCount, the rest cleared) into values and
// marks the list changed when it differs from what values held, or when
// values held entries that are gone.
void storeRecentProjects(const std::vector<std::string>& paths, SettingsValues& values);

} // namespace sonavirex::app
