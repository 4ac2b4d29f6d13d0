#pragma once

#include <string>

namespace sonavirex {

// printf-style text appended to a string, whatever its length.
void appendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace sonavirex
