#pragma once

// One listed file or folder of the project browser, and the browser's
// settings values.

#include <cstdint>
#include <string>

namespace sonavirex::app {

// The folder list's shortcut to the record folder.
inline constexpr const char* kRecordShortcutName = "\r[REC]\n";

struct BrowserEntry {
    std::string name;       // file or folder name, with extension
    bool directory = false; // a folder (the folder list only)
    bool container = false; // a ".Sonavirex" file
    // 100-ns steps since 1601. The project's recording time (local time, as
    // the recorder wrote it) when it could be read, else the file system's
    // modification time (UTC).
    int64_t time = 0;
    bool local_time = false; // time came from the project
    uint64_t size = 0;       // the container's size, or the loose project's files
};

// "Browser" "SortType" and "SortOrder".
enum class BrowserSort { Name = 1, Date = 2, Size = 3 };
enum class BrowserOrder { Ascending = 0, Descending = 1 };

} // namespace sonavirex::app
