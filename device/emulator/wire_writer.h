#pragma once

// The emulated device's own little-endian writes and reads, kept apart from
// the host's helpers so that a byte-order slip cannot hide on both sides.

#include <cstdint>

namespace sonavirex::device::emulator_wire {

inline void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void put24(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>((u >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((u >> 16) & 0xFF);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
inline uint32_t get16(const uint8_t* p) {
    return p[0] + 256u * p[1];
}
inline uint32_t get32(const uint8_t* p) {
    return get16(p) + 65536u * get16(p + 2);
}

} // namespace sonavirex::device::emulator_wire
