#pragma once

#include "console_text.h"
#include "export_file.h"
#include "field_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace sonavirex {

// A console's text as a file holds it: every line, the unfinished last one
// included, ends with CR LF.
std::string crlfLines(std::string_view console_text);

// Saves the whole text of a console into a new file in folder (see
// writeExportFile) and returns its path; empty on failure (logged).
std::optional<std::string> exportConsole(const std::string& folder, const ConsoleText& text,
                                         const ExportNameSource& names = randomExportName);

// The same for a field console: every placeholder is replaced by its field's
// current text first.
std::optional<std::string> exportFieldConsole(const std::string& folder, const ConsoleText& text,
                                              const FieldTable& fields,
                                              const ExportNameSource& names = randomExportName);

} // namespace sonavirex
