/*
 * Formats printf-style text in two passes: it measures on a copied argument list, then writes.
 */
#include "app/session/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace sonavirex::app {

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length));
        // The +1 covers the terminator slot the string already keeps; an error or an empty result
        // leaves the text empty.
        std::vsnprintf(text.data(), size_t(length) + 1, format, args);
    }
    va_end(args);
    return text;
}

} // namespace sonavirex::app
