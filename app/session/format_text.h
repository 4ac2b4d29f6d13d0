#pragma once

// printf-style formatting into a std::string (formats checked at compile time).

#include <string>

namespace sonavirex::app {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace sonavirex::app
