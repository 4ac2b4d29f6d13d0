/*
 * Prepares and maintains the program's working folders. It creates the records, exports and cache
 * folders at start, reports free space through statvfs, and at close removes temporary files
 * selected by name prefix. Failures are logged and reported through return values.
 */
#include "work_folders.h"

#include "infra/files/file_presence.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace sonavirex {

namespace {

// Returns whether the folder exists afterwards. prepareWorkFolders ignores that result and keeps
// the name either way.
bool prepare(const std::string& folder, const char* label) {
    const bool exists = platform::ensureFolder(folder);
    log("%s: %s (%i)\n", label, folder.c_str(), exists ? 1 : 0);
    if (!exists) {
        log("Error creating folder '%s'\r\n", folder.c_str());
    }
    return exists;
}

// Regular files of a folder whose names start with prefix.
void deleteFiles(const std::string& folder, const std::string& prefix) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // A prefix of length zero matches every name, which is how the cache folder is emptied
        // completely.
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat is used instead of stat, so symbolic links are not followed. Links and subfolders,
        // "." and ".." included, are never removed.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            removeFile(path);
        }
    }
    ::closedir(listing);
}

} // namespace

WorkFolders prepareWorkFolders(const platform::Folders& folders) {
    WorkFolders work{folders.records, folders.exports, folders.cache};
    prepare(work.records, "DefaultWorkFolder");
    prepare(work.exports, "DefaultExportFolder");
    prepare(work.cache, "DefaultCacheFolder");
    return work;
}

std::string freeSpaceText(uint64_t bytes) {
    char text[32];
    if (bytes > 1'999'999'999ull) {
        std::snprintf(text, sizeof text, "%.2fGB",
                      static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.1fMB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

bool folderFreeSpace(const std::string& folder, FolderSpace& space) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        log("Can't read free space of '%s': %s\r\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    // The block counts are in units of f_frsize; when it reads 0, f_bsize stands in.
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // f_bavail leaves out blocks reserved for privileged users, so free_to_caller can be smaller
    // than free_total.
    space.free_to_caller = static_cast<uint64_t>(info.f_bavail) * unit;
    space.free_total = static_cast<uint64_t>(info.f_bfree) * unit;
    space.size = static_cast<uint64_t>(info.f_blocks) * unit;
    // Integer division truncates, so 1.9 MiB free is logged as 1MB.
    constexpr uint64_t kMb = 1u << 20;
    log("Folder '%s' %lluMB(%lluMB) free of %lluMB\n", folder.c_str(),
        static_cast<unsigned long long>(space.free_to_caller / kMb),
        static_cast<unsigned long long>(space.free_total / kMb),
        static_cast<unsigned long long>(space.size / kMb));
    return true;
}

void deleteTemporaryFiles(const std::string& record_folder, const std::string& cache_folder) {
    deleteFiles(record_folder, "~~");
    deleteFiles(cache_folder, "");
}

} // namespace sonavirex
