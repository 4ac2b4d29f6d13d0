/*
 * Walks one folder for names matching a shell-style pattern. begin splits the prepared path at its
 * last slash into folder and pattern, opens the folder and moves to the first match. next moves to
 * each further match, and end closes the folder. The name, directory flag and path() describe the
 * last match returned.
 */
#include "directory_search.h"

#include "infra/files/prepared_path.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <sys/stat.h>

namespace sonavirex {

bool DirectorySearch::begin(std::string_view pattern) {
    end();
    if (isRemoteLookingPath(pattern)) {
        return false;
    }
    const std::optional<std::string> prepared = preparePathOrLog(pattern);
    if (!prepared) {
        return false;
    }
    const size_t slash = prepared->rfind('/');
    if (slash == std::string::npos) {
        folder_.clear();
        pattern_ = *prepared;
    } else {
        folder_ = prepared->substr(0, slash == 0 ? 1 : slash);
        pattern_ = prepared->substr(slash + 1);
    }
    // A path ending in a slash leaves no pattern and is refused.
    if (pattern_.empty()) {
        return false;
    }
    folder_handle_ = ::opendir(folder_.empty() ? "." : folder_.c_str());
    return folder_handle_ != nullptr && next();
}

bool DirectorySearch::next() {
    if (folder_handle_ == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(folder_handle_)) {
        const std::string_view name = entry->d_name;
        // fnmatch runs without flags, so a wildcard also matches names that start with a dot.
        if (name == "." || name == ".." || ::fnmatch(pattern_.c_str(), entry->d_name, 0) != 0) {
            continue;
        }
        name_.assign(name);
        is_directory_ = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Not every file system fills d_type; a link counts as what it
            // points to.
            struct stat info {};
            is_directory_ = ::fstatat(::dirfd(folder_handle_), entry->d_name, &info, 0) == 0 &&
                            S_ISDIR(info.st_mode);
        }
        return true;
    }
    // Running out of entries closes the folder, so later calls return false at once.
    end();
    return false;
}

void DirectorySearch::end() {
    if (folder_handle_ != nullptr) {
        ::closedir(folder_handle_);
        folder_handle_ = nullptr;
    }
    name_.clear();
    is_directory_ = false;
}

std::string DirectorySearch::path() const {
    if (folder_.empty()) {
        return name_;
    }
    return folder_ == "/" ? "/" + name_ : folder_ + "/" + name_;
}

} // namespace sonavirex
