#pragma once

#include <cstddef>
#include <string_view>

namespace sonavirex {

// Comparisons without regard to case fold only the ASCII letters a-z: bytes
// of UTF-8 sequences never change, so a multi-byte character matches only
// itself and no locale is consulted.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Compares at most the first `length` bytes of each text; a text shorter than
// that must end where the other ends.
bool equalsIgnoringCase(std::string_view a, std::string_view b, size_t length);

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Position of the first occurrence of `needle` in `range`; -1 when there is
// none, when the range is empty, or when the needle is empty.
ptrdiff_t findIgnoringCase(std::string_view range, std::string_view needle);

} // namespace sonavirex
