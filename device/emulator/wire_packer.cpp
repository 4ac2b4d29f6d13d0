/*
 * Builds the byte images the emulated array sends: audio packets, status packets and
 * configuration-record chunks, all little-endian through the emulator's own put helpers. Each
 * packer zeroes the bytes it writes into first, so padding and unused header bytes go out as zero.
 * Audio packets take the block a source rendered and reorder each stream's channels into the
 * controller's slot order through wireSlotOfPosition.
 */
#include "device/emulator/wire_packer.h"

#include "device/emulator/wire_writer.h"
#include "device/protocol/protocol_constants.h"

#include <cstring>

namespace sonavirex::device {

using namespace emulator_wire;

// Example for n = 8 (h = 4): positions 0, 1, 2 go to slots 2, 4, 6, position 3 to slot 0,
// positions 4, 5, 6 to slots 3, 5, 7, and position 7 to slot 1. n must be even so the two halves
// have the same size; an odd n sends a position past the last slot.
int wireSlotOfPosition(int position, int n) {
    // The controller sends even slots then odd ones, each half rotated by one:
    // positions 0 .. h-2 ride in slots 2, 4, ..., position h-1 in slot 0,
    // positions h .. n-2 in slots 3, 5, ..., and position n-1 in slot 1.
    const int h = n / 2;
    if (position == h - 1) {
        return 0;
    }
    if (position == n - 1) {
        return 1;
    }
    if (position < h - 1) {
        return 2 * position + 2;
    }
    return 2 * (position - h) + 3;
}

namespace {

void packTelemetry(uint8_t* out, const EmulatedTelemetry& t) {
    put16(out + 0, t.fault_flags);
    put16(out + 2, t.usb_voltage_raw);
    put32(out + 4, t.board_temperature_raw);
    put32(out + 8, static_cast<uint32_t>(t.ms5607_temperature));
    put32(out + 12, static_cast<uint32_t>(t.ms5607_pressure));
    put32(out + 16, static_cast<uint32_t>(t.hdc2080_humidity));
    put32(out + 20, static_cast<uint32_t>(t.hdc2080_temperature));
}

} // namespace

void packAudioPacket(uint8_t* packet, const AudioPacketLayout& layout, uint8_t stream,
                     uint32_t block, const int32_t* rendered, const EmulatedTelemetry* telemetry) {
    // The length word is always the full packet size, however much the frames and telemetry fill.
    std::memset(packet, 0, kMaxPacketBytes);
    put16(packet, kMaxPacketBytes);
    packet[2] = TRELMORIS_PACKET_TYPE_AUDIO;
    packet[3] = stream;
    put32(packet + 4, block);
    const int n = layout.channels_per_stream;
    uint8_t* payload = packet + kPacketHeaderBytes;
    for (int f = 0; f < layout.frames; ++f) {
        // Stream s carries array channels s*n .. s*n+n-1 of each rendered frame; with 16 array
        // channels and n = 8, stream 1 reads channels 8..15.
        const int32_t* frame = rendered + f * layout.array_channels + stream * n;
        uint8_t* out = payload + f * n * 3;
        for (int position = 0; position < n; ++position) {
            put24(out + 3 * wireSlotOfPosition(position, n), frame[position]);
        }
    }
    if (telemetry != nullptr) {
        // The 24 telemetry bytes follow straight after the last frame's samples.
        packTelemetry(payload + layout.frames * n * 3, *telemetry);
    }
}

void packStatusPacket(uint8_t* packet, uint32_t packet_id, uint32_t device_word,
                      uint32_t firmware_version, const EmulatedTelemetry& telemetry,
                      uint32_t heater_state) {
    std::memset(packet, 0, kStatusPacketBytes);
    put16(packet, kStatusPacketBytes);
    packet[2] = TRELMORIS_PACKET_TYPE_STATUS;
    put32(packet + 4, packet_id);
    put32(packet + 8, device_word);
    put32(packet + 12, firmware_version);
    packTelemetry(packet + 16, telemetry);
    put32(packet + 40, heater_state);
}

int packFlashChunk(uint8_t* packet, const uint8_t* record, int offset, int length) {
    const int size = kFlashChunkHeaderBytes + length;
    std::memset(packet, 0, static_cast<size_t>(size));
    put16(packet, static_cast<uint32_t>(size));
    packet[2] = TRELMORIS_PACKET_TYPE_FLASH_SETUP;
    // Offset and length are stored as 16-bit words; the caller keeps offset + length inside the
    // record.
    put16(packet + 8, static_cast<uint32_t>(offset));
    put16(packet + 10, static_cast<uint32_t>(length));
    std::memcpy(packet + kFlashChunkHeaderBytes, record + offset, static_cast<size_t>(length));
    return size;
}

} // namespace sonavirex::device
