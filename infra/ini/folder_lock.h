#pragma once

#include "infra/files/file_handle.h"

#include <chrono>
#include <string>

namespace sonavirex {

// Serialises the read-modify-write cycles on the files of one folder, between
// threads and between processes. A saved file is replaced through a new inode
// (see AtomicFileWriter), so a lock on the file itself would be lost at the
// first save; the folder stays. The lock is an exclusive flock on the folder,
// released by the kernel when the holder dies.
class FolderLock {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // Waits at most timeout (logged when it runs out). A folder that cannot
    // be opened is logged and not locked; writes then go ahead unguarded, as
    // the file system serialises the rename anyway.
    explicit FolderLock(const std::string& folder,
                        std::chrono::milliseconds timeout = kDefaultTimeout);

    // False only when another holder kept the lock for the whole time-out.
    bool ok() const { return ok_; }

private:
    FileHandle folder_;
    bool ok_ = true;
};

// The folder part of a path ("." for a bare name).
std::string folderOfPath(const std::string& path);

} // namespace sonavirex
