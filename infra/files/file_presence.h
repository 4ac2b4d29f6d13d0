#pragma once

#include <string_view>

namespace sonavirex {

// True when the path names anything (file, folder, device). Paths that start
// with "http://", "https://" or two slashes are never looked up and never
// exist, so asking cannot cause network traffic.
bool fileExists(std::string_view path);

// Deletes a file. A file that is not there counts as removed; any other
// failure logs "Can't delete '%s'". Folders are not removed.
bool removeFile(std::string_view path);

} // namespace sonavirex
