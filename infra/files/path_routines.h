#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavirex {

// Extensions come from the file name only (after the last '/'), so a dot in
// a folder name never counts. A leading dot marks a hidden file, not an
// extension: ".bashrc" has none, ".config.ini" has ".ini". "." and ".." have
// none either.

inline constexpr size_t kMaxExtensionBytes = 127;

// The name after the last '/' (the whole text when there is none).
std::string_view fileName(std::string_view path);

// Stores the extension including its dot, as written, at most 127 bytes (cut
// back to a whole UTF-8 character). Returns the position of the dot in path,
// or path.size() with an empty extension when the name has none.
size_t fileExtension(std::string_view path, std::string& extension);

// As fileExtension, with the ASCII letters in upper case.
size_t fileExtensionUpper(std::string_view path, std::string& extension);

// The name without folder and without its last extension.
std::string fileTitle(std::string_view path);

// The path without the extension of its file name; the path itself when the
// name has none.
std::string pathWithoutExtension(std::string_view path);

} // namespace sonavirex
