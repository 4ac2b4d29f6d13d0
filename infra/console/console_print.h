#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex {

// Formatted text longer than this is cut (the terminator takes one byte).
inline constexpr size_t kConsoleFormatBytes = 16384;
// The most a console window takes in one posted message.
inline constexpr size_t kConsolePieceBytes = 8192;

// Splits text into owned pieces of at most kConsolePieceBytes, in order, with
// every NUL replaced by a blank: a NUL would end the append early.
std::vector<std::string> consolePieces(std::string_view text);

// printf-style text for a console, ready to post to its window's thread, one
// piece per message. Callable from any thread. The format must be a literal
// (checked at compile time); pass outside text through "%s".
std::vector<std::string> consolePrint(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::vector<std::string> consoleVprint(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));

} // namespace sonavirex
