#pragma once

// Every multi-byte field on the array's USB link is little-endian. These
// helpers read and write through bytes, so they work on any alignment.
#include <cstdint>
#include <cstring>

namespace sonavirex::device {

inline uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readLeI32(const uint8_t* p) {
    return static_cast<int32_t>(readLe32(p));
}
inline void writeLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void writeLeI32(uint8_t* p, int32_t v) {
    writeLe32(p, static_cast<uint32_t>(v));
}
inline float readLeFloat(const uint8_t* p) {
    const uint32_t bits = readLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void writeLeFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    writeLe32(p, bits);
}

} // namespace sonavirex::device
