/*
 * Decodes the status packet and its telemetry block from raw little-endian bytes, and unpacks the
 * firmware version word. readStatusPacket reads its fixed offsets and hands offset 16 to
 * readTelemetryBlock, which can also be called on its own.
 */
#include "device/protocol/status_packet.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/protocol_constants.h"

namespace sonavirex::device {

TelemetryBlock readTelemetryBlock(const uint8_t* b) {
    TelemetryBlock t;
    t.fault_flags = readLe16(b + 0);
    t.usb_voltage_raw = readLe16(b + 2);
    t.board_temperature_raw = readLe32(b + 4);
    // The sensor fields are read as signed values, so a missing sensor's negative marker survives.
    t.ms5607_temperature = readLeI32(b + 8);
    t.ms5607_pressure = readLeI32(b + 12);
    t.hdc2080_humidity = readLeI32(b + 16);
    t.hdc2080_temperature = readLeI32(b + 20);
    return t;
}

StatusPacket readStatusPacket(const uint8_t* packet) {
    StatusPacket s;
    s.device_word = readLe32(packet + kStatusDeviceWordOffset);
    s.firmware_version = readLe32(packet + kStatusFirmwareOffset);
    s.telemetry = readTelemetryBlock(packet + kTelemetryOffset);
    s.heater_state = readLe32(packet + kStatusHeaterOffset);
    return s;
}

FirmwareVersion decodeFirmwareVersion(uint32_t word) {
    // Example: word 0x0AAF gives v = 10, so major 10/64+1 = 1, minor (10/8)%8 = 1, patch 10%8 = 2
    // and build 0xAF = 175, which is 1.1.2.175.
    const uint32_t v = (word >> 8) & 0xFF;
    return {static_cast<int>(v / 64 + 1), static_cast<int>((v / 8) % 8), static_cast<int>(v % 8),
            static_cast<int>(word & 0xFF)};
}

} // namespace sonavirex::device
