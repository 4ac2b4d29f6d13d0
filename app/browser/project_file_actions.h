#pragma once

// What the browser does to a project's files: rename (every file of a
// loose project, rolled back when one move fails), delete, and the list of
// files copied to the clipboard. A project that is open in the program is
// neither renamed nor deleted.

#include <functional>
#include <string>
#include <vector>

namespace sonavirex::app {

// The extensions a loose project is renamed by, in this order.
const std::vector<std::string>& renameExtensions();

// The rename dialog's check of a new name: it differs from the old one
// (ASCII letters without regard to case), starts above the blank, has no
// control character and none of % * , / : < > ? \, fits the folder's path
// length, and no target file exists.
bool renameAllowed(const std::string& folder, const std::string& old_name,
                   const std::string& new_name, bool container);

// Moves from to to; false when it failed. Tests inject failures.
using FileMove = std::function<bool(const std::string& from, const std::string& to)>;
bool moveFile(const std::string& from, const std::string& to);

struct RenameResult {
    bool ok = false;
    std::string report;  // "%s -> %s" or "%i) %s -> %s\r\n" lines
    std::string message; // the tip
};

// Renames folder/old_name's files to new_name (names without extension);
// when one move fails or one target exists, every file moved goes back.
// open_path: the open project's path ("" none); renaming it is refused.
RenameResult renameProject(const std::string& folder, const std::string& old_name,
                           const std::string& new_name, bool container,
                           const std::string& open_path, const FileMove& move = moveFile);

struct DeleteResult {
    bool ok = false;
    std::string message; // the error shown when not ok
};

// Deletes the container, or a loose project's ".AVI", ".SXA", ".BMP" and
// ".SXProj" (its level map and comments stay). Refused for the open project.
DeleteResult deleteProject(const std::string& folder, const std::string& name, bool container,
                           const std::string& open_path);

// The files copied to the clipboard: the container, or each file of a loose
// project larger than 16 bytes; empty unless exactly one (container) or more
// than three (loose).
std::vector<std::string> clipboardFiles(const std::string& folder, const std::string& name,
                                        bool container);

// The clipboard's forms of a file list: "text/uri-list" (one file:// address
// a line, "\r\n") and the file managers' copied-files form ("copy" and the
// addresses, one a line).
std::string uriList(const std::vector<std::string>& files);
std::string copiedFilesList(const std::vector<std::string>& files);
// The paths back from a "text/uri-list" (for the test that reads the clipboard).
std::vector<std::string> pathsFromUriList(const std::string& text);

// The tip after a copy: "Project '%s' was copied into clipboard!\n(%i files,
// total: %.1fMB)\n".
std::string copiedTip(const std::string& name, const std::vector<std::string>& files);

} // namespace sonavirex::app
