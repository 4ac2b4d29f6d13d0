#pragma once

#include <dirent.h>
#include <string>
#include <string_view>

namespace sonavirex {

// Lists the entries of one folder whose names match a shell pattern:
// begin("/folder/~~*.*") looks in "/folder" for names matching "~~*.*"
// (fnmatch, so "*.*" needs a dot and wildcards also match a leading dot).
// "." and ".." are never reported. The folder part goes through preparePath;
// a pattern that starts with "http://", "https://" or two slashes finds
// nothing. The folder is closed when the search is exhausted, ended or
// destroyed; ending a search that never began does nothing.
class DirectorySearch {
public:
    DirectorySearch() = default;
    ~DirectorySearch() { end(); }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // True when a first match was found; it is then the current entry.
    bool begin(std::string_view pattern);
    // Moves to the next match; false when there is none left.
    bool next();
    void end();

    bool active() const { return folder_handle_ != nullptr; }

    // The current entry.
    const std::string& name() const { return name_; }
    std::string path() const;
    bool isDirectory() const { return is_directory_; }

private:
    DIR* folder_handle_ = nullptr;
    std::string folder_; // prepared; "" for the current folder
    std::string pattern_;
    std::string name_;
    bool is_directory_ = false;
};

} // namespace sonavirex
