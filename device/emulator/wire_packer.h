#pragma once

// How the emulated device lays out what it sends, written from the protocol
// tables: audio packets (header, stream frames in slot order, and the
// 64-channel family's telemetry tail), status packets and configuration-record
// chunks.

#include <cstdint>

namespace sonavirex::device {

struct EmulatedTelemetry {
    uint16_t fault_flags = 0;
    uint16_t usb_voltage_raw = 50230; // about 5.0 V
    uint32_t board_temperature_raw = 20500;
    int32_t ms5607_temperature = 2150; // 21.5 C
    int32_t ms5607_pressure = 101325;  // Pa
    int32_t hdc2080_humidity = 4500;   // 45 %
    int32_t hdc2080_temperature = 2130;
};

struct AudioPacketLayout {
    int channels_per_stream = 8; // 8 or 32
    int frames = 21;             // 21 or 5
    int array_channels = 16;     // channels of one rendered frame
};

// One 512-byte audio packet of stream `stream`, carrying the channels
// stream x channels_per_stream onwards of `frames` rendered frames (wire
// values, interleaved). telemetry: appended for the 64-channel family, else null.
void packAudioPacket(uint8_t* packet, const AudioPacketLayout& layout, uint8_t stream,
                     uint32_t block, const int32_t* rendered, const EmulatedTelemetry* telemetry);

// The wire slot that carries a channel position of an n-channel stream frame.
int wireSlotOfPosition(int position, int channels_per_stream);

void packStatusPacket(uint8_t* packet, uint32_t packet_id, uint32_t device_word,
                      uint32_t firmware_version, const EmulatedTelemetry& telemetry,
                      uint32_t heater_state);

// A chunk packet (type 0x0D) of 12 + length bytes; returns its size.
int packFlashChunk(uint8_t* packet, const uint8_t* record, int offset, int length);

} // namespace sonavirex::device
