#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sonavirex::test {

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes folders below root so that root + "/" + result has exactly
// total_bytes bytes, every name at most 200 bytes; the folders exist, the
// last name (at least 2 bytes) does not.
inline std::string makeDeepPath(const std::string& root, size_t total_bytes) {
    std::string path = root;
    while (total_bytes - path.size() > 1 + 200 + 1 + 2) {
        path += '/';
        path.append(200, 'd');
        ::mkdir(path.c_str(), 0755);
    }
    path += '/';
    path.append(total_bytes - path.size(), 'f');
    return path;
}

// Runs the test in another working folder and goes back afterwards.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        char* previous = ::getcwd(nullptr, 0);
        previous_ = previous != nullptr ? previous : "/";
        ::free(previous);
        changed_ = ::chdir(folder.c_str()) == 0;
    }
    ~CurrentFolder() {
        if (changed_) {
            [[maybe_unused]] const int ignored = ::chdir(previous_.c_str());
        }
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool ok() const { return changed_; }

private:
    std::string previous_;
    bool changed_ = false;
};

} // namespace sonavirex::test
