#pragma once

// "--simd sse|avx2|avx512" (or "--simd=..."), taken out of the arguments
// before the rest are read: forces the kernel set, as SONAVIREX_SIMD does,
// so one machine measures every path. Returns false (after a one-line
// message) for an unknown set.

#include "engine/simd/asm_module.h"

#include <cstdio>
#include <cstring>

namespace sonavirex::bench {

inline bool takeSimdOption(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--simd") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "--simd: sse, avx2 or avx512 expected\n");
                return false;
            }
            value = argv[++i];
        } else if (std::strncmp(argv[i], "--simd=", 7) == 0) {
            value = argv[i] + 7;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        Asm_x64::SimdLevel level = Asm_x64::SimdLevel::Sse;
        if (!Asm_x64::parseSimdLevel(value, &level)) {
            std::fprintf(stderr, "--simd: '%s' is not sse, avx2 or avx512\n", value);
            return false;
        }
        const Asm_x64::SimdLevel forced = Asm_x64::forceSimdLevel(level);
        if (forced != level) {
            std::fprintf(stderr, "--simd %s: this processor runs at most %s\n", value,
                         Asm_x64::simdLevelName(forced));
            return false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

// The line every bench prints first: the kernel set and where it came from.
inline void printSimdLine() {
    std::printf("vector kernels: %s (processor: %s)\n",
                Asm_x64::simdLevelName(Asm_x64::simdLevel()),
                Asm_x64::simdLevelName(Asm_x64::cpuSimdLevel()));
}

} // namespace sonavirex::bench
