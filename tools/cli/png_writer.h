#pragma once

// Writes 32-bit 0x00RRGGBB pixels as an 8-bit RGB PNG file.

#include <cstdint>
#include <string>

namespace sonavirex::cli {

// False (and the reason in error) when the file cannot be written.
bool writeRgbPng(const std::string& path, const uint32_t* pixels, int width, int height,
                 std::string& error);

} // namespace sonavirex::cli
