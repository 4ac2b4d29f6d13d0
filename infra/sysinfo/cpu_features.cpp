/*
 * Detects x86 vector features with cpuid and xgetbv and describes them. detectCpuFeatures fills a
 * CpuFeatures with a supported flag and an enabled flag per feature. The text and report functions
 * read those flags back and take names and descriptions from the kFeatures table, which shares the
 * enum's index, so the two orders must agree. cpuFeatureText lists only usable features, in its
 * own fixed order. cpuFeatureReport prints every feature in enum order.
 */
#include "cpu_features.h"

#include <cpuid.h>
#include <cstdint>
#include <cstdio>

namespace sonavirex {

namespace {

struct FeatureInfo {
    const char* name;
    const char* description;
};

// Indexed by CpuFeature's value. The declared size rejects an extra entry at compile time. A
// missing entry would leave null pointers at the end, and a reordered entry would mislabel
// features.
constexpr FeatureInfo kFeatures[kCpuFeatureCount] = {
    {"MMX", "64-bit integer vectors"},
    {"SSE", "128-bit single-precision vectors"},
    {"SSE2", "128-bit double-precision and integer vectors"},
    {"SSE3", "horizontal add and subtract"},
    {"SSSE3", "byte shuffles, absolute values"},
    {"MOVBE", "load and store with byte swap"},
    {"SSE41", "blends, dot products, rounding"},
    {"SSE42", "string compares, CRC32"},
    {"AVX", "256-bit floating-point vectors"},
    {"AVX_ENABLEDBYOS", "256-bit register state saved by the kernel"},
    {"AES", "AES rounds"},
    {"SHA", "SHA-1 and SHA-256 rounds"},
    {"CLMUL", "carry-less multiplication"},
    {"RDRAND", "hardware random numbers"},
    {"F16C", "half-precision conversions"},
    {"AVX2", "256-bit integer vectors, gathers"},
    {"AVX512F", "512-bit vectors, foundation"},
    {"AVX512CD", "512-bit conflict detection"},
    {"AVX512ER", "512-bit exponential and reciprocal"},
    {"ADCOX", "add with carry on two flags"},
    {"RDSEED", "hardware random seeds"},
    {"PREFETCHW", "prefetch for writing"},
    {"KNC", "many-core coprocessor vectors"},
};

// The order of the feature text.
constexpr CpuFeature kTextOrder[] = {
    CpuFeature::MMX,   CpuFeature::SSE,       CpuFeature::SSE2,     CpuFeature::SSE3,
    CpuFeature::SSE41, CpuFeature::SSE42,     CpuFeature::SSSE3,    CpuFeature::AVX,
    CpuFeature::AVX2,  CpuFeature::AVX512F,   CpuFeature::AVX512CD, CpuFeature::AVX512ER,
    CpuFeature::MOVBE, CpuFeature::PREFETCHW,
};

// Bit n of a cpuid register, counted from 0.
bool bit(uint32_t value, int n) {
    return ((value >> n) & 1u) != 0;
}

// Reads extended control register 0 through xgetbv with ecx set to 0. The instruction faults where
// the operating system has not enabled it, which is why detectCpuFeatures calls it only when the
// OSXSAVE bit is set.
uint64_t readXcr0() {
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace

const char* cpuFeatureName(CpuFeature feature) {
    return kFeatures[static_cast<size_t>(feature)].name;
}

const char* cpuFeatureDescription(CpuFeature feature) {
    return kFeatures[static_cast<size_t>(feature)].description;
}

CpuFeatures detectCpuFeatures() {
    CpuFeatures features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 for a leaf above the highest one the processor reports. A failure on
    // leaf 0 or leaf 1 returns every flag false.
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) {
        return features;
    }
    const unsigned max_leaf = a;
    unsigned ecx1 = 0, edx1 = 0;
    if (__get_cpuid(1, &a, &b, &ecx1, &edx1) == 0) {
        return features;
    }
    unsigned ebx7 = 0;
    // Leaf 7 is queried only when leaf 0 reports it. Otherwise ebx7 stays 0, and SHA, AVX2, the
    // AVX-512 features, ADCOX and RDSEED read as unsupported.
    if (max_leaf >= 7) {
        __get_cpuid_count(7, 0, &a, &ebx7, &c, &d);
    }
    unsigned ecx_ext = 0;
    // The extended leaf supplies only PREFETCHW; when it is unavailable, ecx_ext stays 0.
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) != 0) {
        ecx_ext = c;
    }
    // Register state the operating system saves on a task switch.
    const bool osxsave = bit(ecx1, 27);
    const uint64_t xcr0 = osxsave ? readXcr0() : 0;
    // AVX needs both the SSE and the AVX state bits. AVX-512 additionally needs the three bits in
    // 0xE0, so 0xE6 covers all five.
    const bool avx_state = (xcr0 & 0x6) == 0x6;
    const bool avx512_state = (xcr0 & 0xE6) == 0xE6;

    // An enabled argument of true means the feature needs no OS-saved state, so usable equals
    // supported. set() always clears enabled for an unsupported feature.
    features.set(CpuFeature::MMX, bit(edx1, 23), true);
    features.set(CpuFeature::SSE, bit(edx1, 25), true);
    features.set(CpuFeature::SSE2, bit(edx1, 26), true);
    features.set(CpuFeature::SSE3, bit(ecx1, 0), true);
    features.set(CpuFeature::SSSE3, bit(ecx1, 9), true);
    features.set(CpuFeature::MOVBE, bit(ecx1, 22), true);
    features.set(CpuFeature::SSE41, bit(ecx1, 19), true);
    features.set(CpuFeature::SSE42, bit(ecx1, 20), true);
    features.set(CpuFeature::AVX, bit(ecx1, 28), avx_state);
    // Marked supported only when both the cpuid AVX bit and the OS state hold, so its enabled flag
    // follows the same test.
    features.set(CpuFeature::AVX_ENABLEDBYOS, bit(ecx1, 28) && avx_state, true);
    features.set(CpuFeature::AES, bit(ecx1, 25), true);
    features.set(CpuFeature::SHA, bit(ebx7, 29), true);
    features.set(CpuFeature::CLMUL, bit(ecx1, 1), true);
    features.set(CpuFeature::RDRAND, bit(ecx1, 30), true);
    features.set(CpuFeature::F16C, bit(ecx1, 29), avx_state);
    features.set(CpuFeature::AVX2, bit(ebx7, 5), avx_state);
    features.set(CpuFeature::AVX512F, bit(ebx7, 16), avx512_state);
    features.set(CpuFeature::AVX512CD, bit(ebx7, 28), avx512_state);
    features.set(CpuFeature::AVX512ER, bit(ebx7, 27), avx512_state);
    features.set(CpuFeature::ADCOX, bit(ebx7, 19), true);
    features.set(CpuFeature::RDSEED, bit(ebx7, 18), true);
    features.set(CpuFeature::PREFETCHW, bit(ecx_ext, 8), true);
    // Never detected here; it is always reported as N and N.
    features.set(CpuFeature::KNC, false, false);
    return features;
}

// Example: with MMX, SSE and SSE2 usable and library text "v1", the result is
// "MMX,SSE,SSE2\r\nSIMD: v1".
std::string cpuFeatureText(const CpuFeatures& features, std::string_view library_text) {
    std::string text;
    for (const CpuFeature feature : kTextOrder) {
        if (features.usable(feature)) {
            if (!text.empty()) {
                text += ',';
            }
            text += cpuFeatureName(feature);
        }
    }
    if (!text.empty()) {
        text += "\r\n";
    }
    text += "SIMD: ";
    text += library_text;
    return text;
}

std::string cpuFeatureReport(const CpuFeatures& features, std::string_view library_name,
                             std::string_view library_version) {
    std::string report;
    report.append(library_name).append(" ").append(library_version).append("\n");
    report += "Features supported by CPU\tenabled\n";
    report += std::string(60, '-') + "\n";
    // Each row pads the name to 16 columns after "cpuid_", then shows supported and enabled. The
    // 200-byte buffer truncates an overlong description.
    for (size_t i = 0; i < kCpuFeatureCount; ++i) {
        char line[200];
        std::snprintf(line, sizeof line, "  cpuid_%-16s = %c\t%c\t%s\n", kFeatures[i].name,
                      features.supported[i] ? 'Y' : 'N', features.enabled[i] ? 'Y' : 'N',
                      kFeatures[i].description);
        report += line;
    }
    return report;
}

} // namespace sonavirex
