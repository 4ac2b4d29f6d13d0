#pragma once

// The folder histories of the browser's three folder boxes ("Play.HTR",
// "Record.HTR", "Export.HTR" beside the settings file): one folder a line
// ending in "\r\n", most recent first, at most 24 lines.

#include <functional>
#include <string>
#include <vector>

namespace sonavirex::app {

inline constexpr int kHistoryLines = 24;
inline constexpr const char* kPlayHistory = "Play.HTR";
inline constexpr const char* kRecordHistory = "Record.HTR";
inline constexpr const char* kExportHistory = "Export.HTR";

using FolderExists = std::function<bool(const std::string& path)>;

// The first 24 lines of the file, each kept when it names an existing
// folder and is not in the list already.
std::vector<std::string> readFolderHistory(const std::string& path, const FolderExists& exists);

// The box's text first (when it names an existing folder), then the other
// items that differ from it (without regard to case), at most 24 lines. An
// empty result deletes the file. False when the file cannot be written.
bool writeFolderHistory(const std::string& path, const std::string& box_text,
                        const std::vector<std::string>& items, const FolderExists& exists);

// The folder test the boxes use.
bool isExistingFolder(const std::string& path);

} // namespace sonavirex::app
