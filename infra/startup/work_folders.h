#pragma once

#include "platform/folders.h"

#include <cstdint>
#include <string>

namespace sonavirex {

// The records, exports and cache folders, created when missing; each is
// logged as "DefaultWorkFolder: %s (%i)", "DefaultExportFolder: %s (%i)",
// "DefaultCacheFolder: %s (%i)" with 1 when it exists afterwards. A folder
// that cannot be created is logged and stays named; the settings' folder
// checks then fall back.
struct WorkFolders {
    std::string records;
    std::string exports;
    std::string cache;
};

WorkFolders prepareWorkFolders(const platform::Folders& folders);

// Short free-space text: "%.2fGB" above 1 999 999 999 bytes, else "%.1fMB"
// (binary units: 2.5e9 bytes show as "2.33GB", 1.5e9 as "1430.5MB").
std::string freeSpaceText(uint64_t bytes);

struct FolderSpace {
    uint64_t free_to_caller = 0;
    uint64_t free_total = 0;
    uint64_t size = 0;
};

// Logs "Folder '%s' %lluMB(%lluMB) free of %lluMB"; false when the folder
// cannot be queried (logged).
bool folderFreeSpace(const std::string& folder, FolderSpace& space);

// At close: the working files "~~*" in the record folder and every file in
// the cache folder. Folders and other files stay.
void deleteTemporaryFiles(const std::string& record_folder, const std::string& cache_folder);

} // namespace sonavirex
