#include "infra/files/output_file_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sonavirex {
namespace {

// Enough numbered names for any folder a person keeps exports in; past this
// something is wrong (a loop of runs) and the publish says so.
constexpr int kMaxNumber = 100000;

} // namespace

std::string numberedPath(const std::string& path, int n) {
    if (n < 2) {
        return path;
    }
    const std::filesystem::path p(path);
    std::filesystem::path numbered = p.parent_path();
    numbered /= p.stem().string() + "-" + std::to_string(n) + p.extension().string();
    return numbered.string();
}

std::string firstFreePath(const std::string& path) {
    for (int n = 1; n < kMaxNumber; ++n) {
        const std::string candidate = numberedPath(path, n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
    return numberedPath(path, kMaxNumber);
}

std::string temporaryPathFor(const std::string& path) {
    const std::filesystem::path p(path);
    std::filesystem::path temporary = p.parent_path();
    temporary /= "." + p.stem().string() + "." + std::to_string(::getpid()) + ".incomplete" +
                 p.extension().string();
    return temporary.string();
}

bool publishWithoutReplacing(const std::string& temporary, const std::string& wanted,
                             std::string& published, std::string& error) {
    for (int n = 1; n < kMaxNumber; ++n) {
        const std::string candidate = numberedPath(wanted, n);
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, candidate.c_str(),
                        RENAME_NOREPLACE) == 0) {
            published = candidate;
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = "cannot name " + candidate + ": " + std::strerror(errno);
            return false;
        }
        // A file system without the no-replace rename: a hard link fails the
        // same way on an existing name, and the temporary name goes after.
        if (::link(temporary.c_str(), candidate.c_str()) == 0) {
            ::unlink(temporary.c_str());
            published = candidate;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot name " + candidate + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "no free name for " + wanted;
    return false;
}

} // namespace sonavirex
