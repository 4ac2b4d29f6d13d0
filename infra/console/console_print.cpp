/*
 * Formats printf text into a fixed stack buffer, then cuts it into owned pieces that each fit one
 * posted message.
 */
#include "console_print.h"

#include <algorithm>
#include <cstdio>

namespace sonavirex {

std::vector<std::string> consolePieces(std::string_view text) {
    std::vector<std::string> pieces;
    // Ceiling of size / kConsolePieceBytes: 20000 bytes give three pieces of 8192, 8192 and 3616.
    pieces.reserve((text.size() + kConsolePieceBytes - 1) / kConsolePieceBytes);
    for (size_t at = 0; at < text.size(); at += kConsolePieceBytes) {
        std::string piece(text.substr(at, kConsolePieceBytes));
        std::replace(piece.begin(), piece.end(), '\0', ' ');
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<std::string> consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<std::string> pieces = consoleVprint(format, args);
    va_end(args);
    return pieces;
}

std::vector<std::string> consoleVprint(const char* format, va_list args) {
    char text[kConsoleFormatBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    // A formatting error or an empty result posts nothing.
    if (n <= 0) {
        return {};
    }
    // vsnprintf returns the untruncated length; e.g. 20000 is cut to 16383 bytes and posted as
    // 8192 and 8191.
    const size_t length = std::min(static_cast<size_t>(n), sizeof text - 1);
    return consolePieces(std::string_view(text, length));
}

} // namespace sonavirex
