#pragma once

// Builds the host's command packets byte for byte. Each builder fills a
// 512-byte buffer (zeroed behind the packet) and returns the packet's size.

#include "array/layouts/array_layouts.h"
#include "device/protocol/protocol_constants.h"

#include <array>
#include <cstdint>
#include <span>

namespace sonavirex::device {

using PacketBuffer = std::array<uint8_t, kMaxPacketBytes>;

// Header plus payload; 0 (and nothing built) when the payload does not fit.
uint16_t buildCommand(uint8_t command, uint32_t packet_id, std::span<const uint8_t> payload,
                      PacketBuffer& out);

struct ClockSetting {
    uint32_t divider = 0;
    uint32_t sample_rate = 0; // the rate actually configured (may be lowered)
};

// START_AUDIO's divider: base / rate - 1 (integer). The 64-channel family
// runs at most at 48000 Hz, so a higher configured rate is lowered first.
// A rate of 0 or above the base gives divider 0 at the base rate.
ClockSetting clockSettingFor(array::DeviceFamily family, uint32_t sample_rate);

uint16_t buildStartAudio(uint32_t packet_id, uint32_t divider, PacketBuffer& out);
uint16_t buildStopAudio(uint32_t packet_id, PacketBuffer& out);
uint16_t buildGetStatus(uint32_t packet_id, PacketBuffer& out);
uint16_t buildSetGain(uint32_t packet_id, uint16_t channel_mask,
                      const std::array<uint8_t, 16>& gains, PacketBuffer& out);
uint16_t buildGetFlashSetup(uint32_t packet_id, PacketBuffer& out);
uint16_t buildSetHeater(uint32_t packet_id, uint32_t on, uint32_t on_time_s, uint32_t parameter,
                        PacketBuffer& out);

// One chunk of the configuration record, as the save writes it.
struct FlashChunk {
    uint8_t command = 0; // FIRST, NEXT or LAST
    uint16_t offset = 0;
    uint16_t length = 0;
};

// The nine chunks in order: FIRST at 0, NEXT x 7, LAST at 4000 with 96 bytes.
std::array<FlashChunk, kFlashChunkCount> flashChunkPlan();

// A 512-byte chunk packet carrying record[offset .. offset + length).
uint16_t buildFlashChunk(uint32_t packet_id, const FlashChunk& chunk,
                         std::span<const uint8_t, kFlashRecordBytes> record, PacketBuffer& out);

} // namespace sonavirex::device
