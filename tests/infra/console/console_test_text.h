#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace sonavirex::test {

// A console's text with the NULs that end its lines shown as LF.
inline std::string readable(std::string_view text) {
    std::string shown(text);
    std::replace(shown.begin(), shown.end(), '\0', '\n');
    return shown;
}

// `count` distinct lines of `width` bytes each, LF included.
inline std::string numberedLines(size_t count, size_t width, size_t first_number = 0) {
    std::string lines;
    for (size_t i = 0; i < count; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%06zu", first_number + i);
        std::string line(number);
        line.resize(width - 1, '.');
        lines += line + '\n';
    }
    return lines;
}

// `length` letters without a line end, in a sequence that does not repeat
// soon, so that a text shifted by a few bytes never compares equal.
inline std::string letterRun(size_t length) {
    std::string run;
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        run += static_cast<char>('a' + (state >> 16) % 26);
    }
    return run;
}

} // namespace sonavirex::test
