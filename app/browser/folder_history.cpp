/*
 * Reads and writes the browser's folder history files, one file per box. readFolderHistory keeps
 * the existing, distinct folders among the first 24 lines. writeFolderHistory builds the list
 * again from the box text and its items, then replaces the file through a temporary, so a failed
 * write leaves the old file in place. The existence test is passed in, so the caller chooses it,
 * such as isExistingFolder.
 */
#include "app/browser/folder_history.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace sonavirex::app {
namespace {

// Byte-wise equality ignoring case under tolower. It is used only to compare items with the box
// text.
bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool isExistingFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::vector<std::string> readFolderHistory(const std::string& path, const FolderExists& exists) {
    std::vector<std::string> folders;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // n counts every line read, kept or not, so at most 24 lines are examined. A missing file
    // yields an empty list.
    for (int n = 0; n < kHistoryLines && std::getline(file, line); ++n) {
        // Lines written by writeFolderHistory end in "\r\n", so the '\r' that getline leaves is
        // dropped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Duplicates are found by exact comparison here, unlike the check against the box text
        // when writing, which ignores case.
        if (!line.empty() && exists(line) &&
            std::find(folders.begin(), folders.end(), line) == folders.end()) {
            folders.push_back(line);
        }
    }
    return folders;
}

bool writeFolderHistory(const std::string& path, const std::string& box_text,
                        const std::vector<std::string>& items, const FolderExists& exists) {
    std::vector<std::string> lines;
    const bool box_usable = !box_text.empty() && exists(box_text);
    if (box_usable) {
        lines.push_back(box_text);
    }
    for (const std::string& item : items) {
        if (int(lines.size()) >= kHistoryLines) {
            break;
        }
        // Items are not tested for existence. They are dropped only when empty, when equal to the
        // box text ignoring case, or when already listed exactly.
        if (item.empty() || (box_usable && sameNoCase(item, box_text)) ||
            std::find(lines.begin(), lines.end(), item) != lines.end()) {
            continue;
        }
        lines.push_back(item);
    }
    std::error_code ec;
    if (lines.empty()) {
        // With nothing to keep, the file is removed. A missing file gives no error, so this still
        // returns true.
        std::filesystem::remove(path, ec);
        return !ec;
    }
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            file << line << "\r\n";
        }
        file.flush();
        if (!file) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    // Renaming over path replaces it in one step, once the temporary file is complete.
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace sonavirex::app
