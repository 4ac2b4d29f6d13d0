#pragma once

// Faults the emulated array injects on request. Packet faults are one-shot:
// each hits the packet of its stream and block once.

#include <cstdint>

namespace sonavirex::device {

enum class PacketFaultKind {
    Drop,         // never sent
    Duplicate,    // sent twice
    SwapWithNext, // sent after the stream's next packet
    Cut,          // only its first 300 bytes are sent
    Corrupt,      // its type byte is damaged
    WrongStream,  // its stream byte names a stream the array does not have
};

struct PacketFault {
    PacketFaultKind kind = PacketFaultKind::Drop;
    int stream = 0;
    uint32_t block = 0;
};

// Faults of the next configuration-record answer.
enum class RecordFaultKind {
    Shuffle,        // chunks in a seeded random order
    Duplicate,      // one chunk twice
    LongChunk,      // one chunk claims 501 bytes
    MisplacedChunk, // one chunk's offset is off by one
    BadChecksum,    // the record's checksum is off by one
};

struct EmulatorCounters {
    uint64_t blocks = 0;         // packet sets made
    uint64_t clock_starts = 0;   // master STARTs: the clock began at block 0
    uint64_t audio_packets = 0;  // queued on audio endpoints
    uint64_t fifo_overflows = 0; // packets lost to a full device FIFO
    uint64_t status_packets = 0;
    uint64_t commands = 0;           // accepted and acted on
    uint64_t repeated_commands = 0;  // same id as the previous one: ignored
    uint64_t malformed_commands = 0; // size field off, unknown code or wrong length for it
    uint64_t packet_faults = 0;      // injected packet faults applied
    uint64_t stalled_reads = 0;      // reads answered with a time-out on request
    uint64_t overflowing_reads = 0;  // read buffer smaller than the next packet
    uint64_t records_committed = 0;
    uint64_t records_refused = 0;
};

} // namespace sonavirex::device
