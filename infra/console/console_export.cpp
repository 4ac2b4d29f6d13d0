/*
 * Turns a console's NUL-ended lines into CR LF text for writeExportFile; the field variant expands
 * placeholders first.
 */
#include "console_export.h"

namespace sonavirex {

std::string crlfLines(std::string_view console_text) {
    std::string lines;
    // Room for one CR per 16 bytes plus the final CR LF; more lines just make the string grow.
    lines.reserve(console_text.size() + console_text.size() / 16 + 2);
    for (const char c : console_text) {
        if (c == '\0') {
            lines += "\r\n";
        } else {
            lines += c;
        }
    }
    // E.g. "ab\0c" gives "ab\r\nc\r\n"; text ending in a NUL gets no extra line, and empty text
    // stays empty.
    if (!console_text.empty() && console_text.back() != '\0') {
        lines += "\r\n";
    }
    return lines;
}

std::optional<std::string> exportConsole(const std::string& folder, const ConsoleText& text,
                                         const ExportNameSource& names) {
    return writeExportFile(folder, crlfLines(text.text()), names);
}

std::optional<std::string> exportFieldConsole(const std::string& folder, const ConsoleText& text,
                                              const FieldTable& fields,
                                              const ExportNameSource& names) {
    return writeExportFile(folder, crlfLines(fields.expand(text.text())), names);
}

} // namespace sonavirex
