#pragma once

// The array models a project or record names by its MicArrayID. Any other
// identifier makes a project invalid.

#include <cstdint>
#include <span>
#include <string_view>

namespace sonavirex::storage {

inline constexpr int32_t kMicArrayKV16A = 17283901;
inline constexpr int32_t kMicArrayKV32B = 17283902;
inline constexpr int32_t kMicArrayKV32C = 17283903;
inline constexpr int32_t kMicArrayKV64D = 27283904;

// Identifiers from here upwards deliver their samples in the 32-channel
// packing.
inline constexpr int32_t kFirstWidePackingId = 20000000;

// The valid identifiers in the order the lists show them, ended by 0.
std::span<const int32_t> validMicArrayIds();

bool isValidMicArrayId(int32_t id);

// "KV16.A", "KV32.B", "KV32.C", "KV64.D", or "UNKNOWN".
std::string_view modelName(int32_t id);
std::u16string_view modelNameUtf16(int32_t id);

// Whether records of this array carry 32-channel stream frames.
constexpr bool usesWidePacking(int32_t id) {
    return id > kFirstWidePackingId - 1;
}

} // namespace sonavirex::storage
