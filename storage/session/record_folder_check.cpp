/*
 * Checks a record folder before a recording and formats the tips shown when the check fails.
 * checkRecordFolder creates a missing folder, tests that it is writable, asks the SpaceQuery for
 * free bytes and judges them with enoughSpace. recordFolderTip then picks the matching text from
 * that result.
 */
#include "storage/session/record_folder_check.h"

#include "infra/settings/folder_write_test.h"
#include "infra/startup/work_folders.h"
#include "storage/session/recording_names.h"

#include <cstdio>
#include <filesystem>

namespace sonavirex::storage {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

} // namespace

SpaceQuery driveSpaceQuery() {
    return [](const std::string& folder, uint64_t& available) {
        FolderSpace space;
        if (!folderFreeSpace(folder, space)) {
            return false;
        }
        // Only the bytes free to the caller count.
        available = space.free_to_caller;
        return true;
    };
}

RecordFolderCheck checkRecordFolder(const std::string& folder, int min_disk_space_mb,
                                    const SpaceQuery& space) {
    RecordFolderCheck check;
    if (folder.empty()) {
        // An empty folder name yields the default result: not writable and not enough space.
        return check;
    }
    std::error_code ec;
    if (!isExistingFolder(folder)) {
        // Creation errors land in ec and are not checked; folderIsWritable below decides.
        std::filesystem::create_directories(folder, ec);
    }
    check.writable = folderIsWritable(folder);
    uint64_t available = 0;
    // A missing or failing query leaves 0 bytes, which enoughSpace always rejects against its
    // floor of at least 1024 MiB.
    if (space && space(folder, available)) {
        check.available_bytes = available;
    }
    check.enough_space = enoughSpace(check.available_bytes, min_disk_space_mb);
    return check;
}

std::string readOnlyFolderTip(const std::string& folder, uint64_t available_bytes) {
    char text[512];
    std::snprintf(text, sizeof text, "Record Folder '%s' is Read Only!\nFree Space: %.1fGB\n",
                  folder.c_str(), double(available_bytes) / kGiB);
    return text;
}

std::string outOfSpaceTip(const std::string& folder, uint64_t available_bytes,
                          int min_disk_space_mb) {
    char text[512];
    std::snprintf(text, sizeof text, "Record Folder '%s' is out of space (%.1fGB < %.1fGB)!",
                  folder.c_str(), double(available_bytes) / kGiB,
                  effectiveMinDiskSpace_mb(min_disk_space_mb) / 1024.0);
    return text;
}

std::string recordFolderTip(const std::string& folder, const RecordFolderCheck& check,
                            int min_disk_space_mb) {
    // A read-only folder is reported first, even when space is also short.
    if (!check.writable) {
        return readOnlyFolderTip(folder, check.available_bytes);
    }
    if (!check.enough_space) {
        return outOfSpaceTip(folder, check.available_bytes, min_disk_space_mb);
    }
    return "";
}

} // namespace sonavirex::storage
