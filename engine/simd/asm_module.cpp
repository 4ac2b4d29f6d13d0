#include "engine/simd/asm_module.h"

#include <atomic>

namespace sonavirex::Asm_x64 {
namespace {

std::atomic<int> references{0};

} // namespace

int asmInit() {
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

int asmDone() {
    int current = references.load(std::memory_order_relaxed);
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
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

bool cpuHasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
    }();
    return has;
}

} // namespace sonavirex::Asm_x64
