#pragma once

#include <cstddef>
#include <string_view>

namespace sonavirex {

enum class WholeFileResult : int {
    Written = 0,      // all bytes are in the file
    CannotCreate = 1, // logged "Can't create file '%s'"; an old file is untouched
    ShortWrite = 2,   // not all bytes could be written; an old file is untouched
};

// Creates or replaces the file with exactly these bytes, atomically (see
// AtomicFileWriter).
WholeFileResult writeWholeFile(std::string_view path, const void* data, size_t bytes);

// True when writeWholeFile gave Written.
bool writeWholeFileOk(std::string_view path, const void* data, size_t bytes);

} // namespace sonavirex
