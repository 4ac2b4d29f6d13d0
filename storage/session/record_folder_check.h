#pragma once

// What the Record button checks before a recording starts: that files can
// really be written in the record folder (created when missing) and that
// its drive has more free space than the reserve. The tips name the folder
// and the space.

#include <cstdint>
#include <functional>
#include <string>

namespace sonavirex::storage {

struct RecordFolderCheck {
    bool writable = false;
    bool enough_space = false;
    uint64_t available_bytes = 0; // to this process
};

// The free bytes available to the caller on a folder's drive; false when
// they cannot be read. Tests hand in their own.
using SpaceQuery = std::function<bool(const std::string& folder, uint64_t& available_bytes)>;
SpaceQuery driveSpaceQuery();

RecordFolderCheck checkRecordFolder(const std::string& folder, int min_disk_space_mb,
                                    const SpaceQuery& space = driveSpaceQuery());

// "Record Folder '%s' is Read Only!\nFree Space: %.1fGB\n"
std::string readOnlyFolderTip(const std::string& folder, uint64_t available_bytes);
// "Record Folder '%s' is out of space (%.1fGB < %.1fGB)!"
std::string outOfSpaceTip(const std::string& folder, uint64_t available_bytes,
                          int min_disk_space_mb);
// The tip of a failed check, empty when the recording may start.
std::string recordFolderTip(const std::string& folder, const RecordFolderCheck& check,
                            int min_disk_space_mb);

} // namespace sonavirex::storage
