#pragma once

#include <cstdint>

namespace sonavirex::device {

// The 8-byte header at the start of every packet in both directions.
struct PacketHeader {
    uint16_t size = 0;      // whole packet, header included
    uint8_t command = 0;    // command code or packet type
    uint8_t stream = 0;     // audio packets: stream index; commands: 0
    uint32_t packet_id = 0; // commands: sequence number; audio: block number
};

PacketHeader readPacketHeader(const uint8_t* bytes);
void writePacketHeader(uint8_t* bytes, const PacketHeader& header);

} // namespace sonavirex::device
