/*
 * Reads and writes the 8-byte packet header, little-endian. The size is at byte 0, the command at
 * byte 2, the stream at byte 3 and the packet id at byte 4.
 */
#include "device/protocol/packet_header.h"

#include "device/protocol/byte_order.h"

namespace sonavirex::device {

PacketHeader readPacketHeader(const uint8_t* bytes) {
    return {readLe16(bytes), bytes[2], bytes[3], readLe32(bytes + 4)};
}

void writePacketHeader(uint8_t* bytes, const PacketHeader& header) {
    writeLe16(bytes, header.size);
    bytes[2] = header.command;
    bytes[3] = header.stream;
    writeLe32(bytes + 4, header.packet_id);
}

} // namespace sonavirex::device
