#pragma once

#include <cstddef>

namespace sonavirex::platform {

// The platform layer sits below the diagnostic log. It reports through this
// hook, which the log installs when it starts; until then lines are dropped.
using LogSink = void (*)(const char* text, size_t length);

void setLogSink(LogSink sink);

// printf-style; the format must be a literal (checked at compile time).
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace sonavirex::platform
