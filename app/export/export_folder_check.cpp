/*
 * Turns the storage record-folder check into the export's refusal text and logs each refusal; an
 * empty return lets the export start.
 */
#include "app/export/export_folder_check.h"

#include "infra/log/diagnostic_log.h"
#include "storage/session/recording_names.h"

#include <cstdio>

namespace sonavirex::app {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

} // namespace

std::string exportFolderRefusal(const std::string& folder, int min_disk_space_mb,
                                const ExportSpaceQuery& space) {
    const storage::RecordFolderCheck check =
        storage::checkRecordFolder(folder, min_disk_space_mb, space);
    // Free space in GiB for the message, e.g. 5368709120 bytes gives 5.0GB.
    const double free_gb = double(check.available_bytes) / kGiB;
    char text[1024];
    // An empty folder name gets the read-only text before space is considered.
    if (folder.empty() || !check.writable) {
        std::snprintf(text, sizeof text, "Export Folder '%s' is Read Only!\nFree Space: %.1fGB\n",
                      folder.c_str(), free_gb);
    } else if (!check.enough_space) {
        std::snprintf(text, sizeof text, "Export Folder '%s' is Out of Space (%.1fGB < %.1fGB)!",
                      folder.c_str(), free_gb,
                      storage::effectiveMinDiskSpace_mb(min_disk_space_mb) / 1024.0);
    } else {
        return "";
    }
    log("%s\n", text);
    return text;
}

} // namespace sonavirex::app
