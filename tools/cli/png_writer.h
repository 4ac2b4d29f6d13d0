#pragma once

// Writes 32-bit 0x00RRGGBB pixels as an 8-bit RGB PNG file, with a "Title"
// text entry when a title is given (Latin-1 text, as PNG's tEXt holds).

#include <cstdint>
#include <string>

namespace sonavirex::cli {

// False (and the reason in error) when the file cannot be written.
bool writeRgbPng(const std::string& path, const uint32_t* pixels, int width, int height,
                 std::string& error, const std::string& title = {});

} // namespace sonavirex::cli
