/*
 * Keeps a reference count and the process-wide choice of vector kernel set. simdLevel settles the
 * choice on its first call from SONAVIREX_SIMD and the processor's features, and caches it in the
 * atomic chosen. forceSimdLevel can overwrite that choice at any time. Both the environment value
 * and a forced value are narrowed to what cpuSimdLevel reports, so a set the processor lacks is
 * never chosen.
 */
#include "engine/simd/asm_module.h"

#include "infra/log/diagnostic_log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sonavirex::Asm_x64 {
namespace {

std::atomic<int> references{0};

constexpr int kUnset = -1;
// Holds a SimdLevel as int, or kUnset until simdLevel or forceSimdLevel first stores one; calling
// forceSimdLevel first means the environment is never read.
std::atomic<int> chosen{kUnset};

SimdLevel narrower(SimdLevel a, SimdLevel b) {
    return int(a) < int(b) ? a : b;
}

// The set named by SONAVIREX_SIMD, narrowed to the processor's; the
// processor's own when the variable is absent or not understood.
SimdLevel levelFromEnvironment() {
    const char* text = std::getenv("SONAVIREX_SIMD");
    const SimdLevel cpu = cpuSimdLevel();
    bool understood = true;
    const SimdLevel level = simdLevelForSetting(text, cpu, &understood);
    // Three log forms: the variable absent or empty, a value naming no set, and a value that was
    // accepted and narrowed.
    if (text == nullptr || *text == '\0') {
        log("Vector kernels: %s\n", simdLevelName(level));
    } else if (!understood) {
        log("SONAVIREX_SIMD=%s not understood (sse, avx2 or avx512); vector kernels: %s\n", text,
            simdLevelName(level));
    } else {
        log("Vector kernels: %s (SONAVIREX_SIMD=%s, processor: %s)\n", simdLevelName(level), text,
            simdLevelName(cpu));
    }
    return level;
}

} // namespace

int asmInit() {
    // Returns the count after this call's increment.
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

int asmDone() {
    int current = references.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads current on failure, so the loop retries until it decrements a
    // positive count or sees zero; the count therefore never drops below zero.
    while (current > 0 &&
           !references.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
    }
    return current > 0 ? current - 1 : 0;
}

int asmReferences() {
    return references.load(std::memory_order_relaxed);
}

bool cpuHasAvx2() {
    static const bool has = [] {
        // The static local runs the probe once; __builtin_cpu_init must precede
        // __builtin_cpu_supports.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

bool cpuHasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        // AVX-512 counts only when AVX2 and FMA are present too, so an Avx512 choice always allows
        // the AVX2 forms.
        return __builtin_cpu_supports("avx512f") && cpuHasAvx2();
    }();
    return has;
}

SimdLevel cpuSimdLevel() {
    return cpuHasAvx512() ? SimdLevel::Avx512 : cpuHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse;
}

SimdLevel simdLevel() {
    int level = chosen.load(std::memory_order_acquire);
    // Concurrent first calls may each read the environment, but only the first compare-exchange
    // stores; a losing thread takes the winner's value from expected.
    if (level == kUnset) {
        int expected = kUnset;
        const int read = int(levelFromEnvironment());
        level = chosen.compare_exchange_strong(expected, read, std::memory_order_acq_rel)
                    ? read
                    : expected;
    }
    return SimdLevel(level);
}

SimdLevel simdLevelForSetting(const char* text, SimdLevel cpu, bool* understood) {
    *understood = true;
    if (text == nullptr || *text == '\0') {
        return cpu;
    }
    SimdLevel asked = cpu;
    if (!parseSimdLevel(text, &asked)) {
        *understood = false;
        return cpu;
    }
    // For example, SONAVIREX_SIMD=avx512 on an AVX2 processor yields Avx2.
    return narrower(asked, cpu);
}

SimdLevel forceSimdLevel(SimdLevel level) {
    // Not logged: benchmarks switch sets between blocks; the engine logs the
    // set at each install.
    const SimdLevel narrowed = narrower(level, cpuSimdLevel());
    // Overwrites any earlier choice, including one read from the environment; routines already
    // selected keep their forms.
    chosen.store(int(narrowed), std::memory_order_release);
    return narrowed;
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512:
        return "avx512";
    case SimdLevel::Avx2:
        return "avx2";
    // Sse and any value outside the enum read as "sse".
    default:
        return "sse";
    }
}

bool parseSimdLevel(const char* text, SimdLevel* level) {
    if (text == nullptr) {
        return false;
    }
    for (const SimdLevel candidate : {SimdLevel::Sse, SimdLevel::Avx2, SimdLevel::Avx512}) {
        // The match is exact and case-sensitive, so "AVX2" is not understood.
        if (std::strcmp(text, simdLevelName(candidate)) == 0) {
            *level = candidate;
            return true;
        }
    }
    return false;
}

bool useAvx2() {
    // This relies on the enum order Sse < Avx2 < Avx512.
    return int(simdLevel()) >= int(SimdLevel::Avx2);
}

bool useAvx512() {
    return simdLevel() == SimdLevel::Avx512;
}

} // namespace sonavirex::Asm_x64
