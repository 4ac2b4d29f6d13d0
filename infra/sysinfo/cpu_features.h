#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sonavirex {

// Processor features that the vector kernels can use. "Supported" comes from
// cpuid; "enabled" also needs the operating system to save the registers
// (xgetbv): AVX and its kin need the SSE and AVX state in XCR0, AVX-512 also
// the opmask and upper-register state. A feature is used only when both hold.
enum class CpuFeature : size_t {
    MMX,
    SSE,
    SSE2,
    SSE3,
    SSSE3,
    MOVBE,
    SSE41,
    SSE42,
    AVX,
    AVX_ENABLEDBYOS,
    AES,
    SHA,
    CLMUL,
    RDRAND,
    F16C,
    AVX2,
    AVX512F,
    AVX512CD,
    AVX512ER,
    ADCOX,
    RDSEED,
    PREFETCHW,
    KNC,
    Count,
};

inline constexpr size_t kCpuFeatureCount = static_cast<size_t>(CpuFeature::Count);

struct CpuFeatures {
    std::array<bool, kCpuFeatureCount> supported{};
    std::array<bool, kCpuFeatureCount> enabled{};

    bool usable(CpuFeature feature) const {
        const size_t i = static_cast<size_t>(feature);
        return supported[i] && enabled[i];
    }
    void set(CpuFeature feature, bool is_supported, bool is_enabled) {
        supported[static_cast<size_t>(feature)] = is_supported;
        enabled[static_cast<size_t>(feature)] = is_supported && is_enabled;
    }
};

// This processor and operating system (cpuid and xgetbv).
CpuFeatures detectCpuFeatures();

const char* cpuFeatureName(CpuFeature feature);
const char* cpuFeatureDescription(CpuFeature feature);

// "MMX,SSE,SSE2,...\r\n" listing, in a fixed order, the features both
// supported and enabled, then "SIMD: <library_text>"; without any feature
// only the "SIMD: " part.
std::string cpuFeatureText(const CpuFeatures& features, std::string_view library_text);

// The start-up table for the diagnostic log: the library's name and version,
// a heading, then one line per feature with "Y"/"N" for supported and
// enabled and the feature's description.
std::string cpuFeatureReport(const CpuFeatures& features, std::string_view library_name,
                             std::string_view library_version);

} // namespace sonavirex
