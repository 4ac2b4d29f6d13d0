#include "storage/session/working_files.h"

#include "infra/log/diagnostic_log.h"
#include "storage/record/record_header.h"
#include "storage/session/recording_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sonavirex::storage {
namespace fs = std::filesystem;

std::string workingVideoName(uint32_t stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "~~%08X.AVI", stamp);
    return name;
}

namespace {

bool isWorkingVideoName(std::string_view name) {
    if (name.size() != 14 || name.substr(0, 2) != "~~" || name.substr(10) != ".AVI") {
        return false;
    }
    for (const char c : name.substr(2, 8)) {
        if (std::string_view("0123456789ABCDEF").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isWorkingFileName(std::string_view name) {
    return name == kWorkingAudio || name == kWorkingLevels || name == kWorkingComments ||
           name == kWorkingThumbnail || isWorkingVideoName(name);
}

bool isAcceptableProjectName(std::string_view name) {
    return !name.empty() && name.substr(0, 2) != "~~" && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name != "DEFAULT";
}

bool moveNoReplace(const std::string& from, const std::string& to) {
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing
        // target just as well.
        result = ::link(from.c_str(), to.c_str());
        if (result == 0) {
            ::unlink(from.c_str());
        }
    }
    if (result != 0) {
        log("Error Rename %s to %s\n", from.c_str(), to.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> recoverWorkingFiles(const std::string& folder, const std::tm& local) {
    std::vector<std::string> recovered;
    std::error_code ec;
    std::vector<fs::path> holding; // working files with data, audio first
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isWorkingFileName(name) || !entry.is_regular_file(ec)) {
            continue;
        }
        const uintmax_t size = entry.file_size(ec);
        const uintmax_t empty_size = name == kWorkingAudio ? kRecordHeaderBytes : 0;
        if (ec || size <= empty_size) {
            log("Delete %s/%s\n", folder.c_str(), name.c_str());
            fs::remove(entry.path(), ec);
            continue;
        }
        if (name == kWorkingAudio) {
            holding.insert(holding.begin(), entry.path());
        } else {
            holding.push_back(entry.path());
        }
    }
    if (holding.empty()) {
        return recovered;
    }
    // One name for the whole take.
    const std::string take = unusedProjectName(folder, makeProjectName(kRecoveredPrefix, local));
    for (const fs::path& path : holding) {
        const std::string extension = path.extension().string();
        std::string name = take;
        // Several videos of one take: each its own name.
        for (int n = 2; fs::exists(fs::path(folder) / (name + extension), ec); ++n) {
            name = take + "_" + std::to_string(n);
        }
        const std::string target = (fs::path(folder) / (name + extension)).string();
        if (moveNoReplace(path.string(), target)) {
            log("Recovered %s as %s\n", path.string().c_str(), target.c_str());
            recovered.push_back(target);
        }
    }
    return recovered;
}

} // namespace sonavirex::storage
