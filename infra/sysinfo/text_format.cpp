/*
 * Appends printf-style output to a string by measuring the formatted length first, then writing it
 * straight into the string's grown storage, so no fixed buffer limits its length.
 */
#include "text_format.h"

#include <cstdarg>
#include <cstdio>

namespace sonavirex {

void appendFormat(std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass formats into nothing and only counts characters; it uses a copy because a
    // va_list that has been read once cannot be read again.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A zero or negative length (empty output or a format error) leaves the text unchanged.
    if (length > 0) {
        const size_t old_size = text.size();
        // One extra byte holds the terminator vsnprintf writes; for "%d" with 42 the string grows
        // by 3, gets "42\0", and is then trimmed back by 1.
        text.resize(old_size + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + old_size, static_cast<size_t>(length) + 1, format, args);
        text.resize(old_size + static_cast<size_t>(length));
    }
    va_end(args);
}

} // namespace sonavirex
