#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sonavirex {

// Gives a candidate name for a new export file; empty when none can be made.
using ExportNameSource = std::function<std::string()>;

// How many names are tried before giving up on a folder full of collisions.
inline constexpr int kExportNameAttempts = 8;

// 16 upper-case hexadecimal digits from the kernel's random source, plus
// ".TXT". Empty (and logged) when the random source fails.
std::string randomExportName();

// Writes bytes into a new file in folder (an absolute path, meant to be the
// program's cache folder) and returns its path. The file is created
// exclusively with mode 0600 under a fresh name, so an existing file or
// symbolic link is never opened; a taken name is retried with the next one.
// The bytes are written in full and synced before the path is returned. On
// failure nothing is left behind, the reason goes to the diagnostic log, and
// the result is empty.
std::optional<std::string> writeExportFile(const std::string& folder, std::string_view bytes,
                                           const ExportNameSource& names = randomExportName);

} // namespace sonavirex
