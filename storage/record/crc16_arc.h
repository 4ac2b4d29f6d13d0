#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavirex::storage {

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR
// (check value 0xBB3D for "123456789").
uint16_t crc16Arc(const uint8_t* data, size_t bytes);

} // namespace sonavirex::storage
