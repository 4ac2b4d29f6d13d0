#pragma once

// A fuzz input as a real file, for the readers that take a path: one file
// per process (libFuzzer runs one input at a time), rewritten per input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace sonavirex::fuzz {

inline std::string writeInputFile(const char* suffix, const uint8_t* data, size_t size) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                             "/sonavirex-fuzz-" + std::to_string(::getpid()) + suffix;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        __builtin_trap();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        __builtin_trap();
    }
    std::fclose(file);
    return path;
}

} // namespace sonavirex::fuzz
