#pragma once

// The device's status packet (type 0xAE) and the 24-byte telemetry block it
// carries, which the 64-channel family also appends to every audio payload.

#include <cstdint>

namespace sonavirex::device {

struct TelemetryBlock {
    uint16_t fault_flags = 0;
    uint16_t usb_voltage_raw = 0;
    uint32_t board_temperature_raw = 0;
    int32_t ms5607_temperature = 0; // degrees C x 100; kNoSensor when missing
    int32_t ms5607_pressure = 0;    // Pa
    int32_t hdc2080_humidity = 0;   // percent x 100
    int32_t hdc2080_temperature = 0;
};

struct StatusPacket {
    uint32_t device_word = 0;
    uint32_t firmware_version = 0;
    TelemetryBlock telemetry;
    uint32_t heater_state = 0; // non-zero: heater on
};

// From the 24 bytes at status offset 16 (or payload offset 480).
TelemetryBlock readTelemetryBlock(const uint8_t* bytes);

// From a whole 512-byte status packet.
StatusPacket readStatusPacket(const uint8_t* packet);

// The packed firmware version word: bits 8..15 hold v with major = v/64 + 1,
// minor = (v/8) mod 8, patch = v mod 8; bits 0..7 the build.
struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
};
FirmwareVersion decodeFirmwareVersion(uint32_t word);

} // namespace sonavirex::device
