#include "storage/record/crc16_arc.h"

namespace sonavirex::storage {

uint16_t crc16Arc(const uint8_t* data, size_t bytes) {
    uint16_t crc = 0;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u)
                                  : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

} // namespace sonavirex::storage
