#pragma once

// What an export checks before it starts: that files can be written in the
// export folder and that its drive keeps more free space than the reserve
// (MinDiskSpace[MB], as for recordings). The refusal names the folder and
// the space; nothing is written when it is refused.

#include "storage/session/record_folder_check.h"

#include <string>

namespace sonavirex::app {

// The free bytes on a folder's drive; tests hand in their own.
using ExportSpaceQuery = storage::SpaceQuery;

// The refusal for an export into folder, "" when the export may start:
// "Export Folder '%s' is Read Only!\nFree Space: %.1fGB\n" or
// "Export Folder '%s' is Out of Space (%.1fGB < %.1fGB)!".
// A missing folder is created first, as the record folder is.
std::string exportFolderRefusal(const std::string& folder, int min_disk_space_mb,
                                const ExportSpaceQuery& space = storage::driveSpaceQuery());

} // namespace sonavirex::app
