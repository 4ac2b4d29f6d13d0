#pragma once

// The fixed numbers of the array's USB link: identification, endpoints,
// command codes, packet types and sizes, and the framing of the configuration
// record. Plain constants only; both the host side and the emulated array use
// them, neither shares the other's packing or parsing code.

#include "array/unpack/payload_layout.h"

#include <array>
#include <cstdint>

namespace sonavirex::device {

// Identification (with the product string and the serial-number patterns).
inline constexpr uint16_t kArrayVendorId = 0x1D3F;
inline constexpr uint16_t kArrayProductId = 0x0481;
inline constexpr const char* kArrayProductString = "Zenfo360";
inline constexpr const char* kArrayMakerString = "Sonavirex";
inline constexpr const char* kSerialPrefix64 = "SX64R#"; // one 64-channel device
inline constexpr const char* kSerialPrefix16 = "TMV";    // "TMVnnnn#k", k = device index

// Configuration 1, interface 0, alternate setting 0 on every device.
inline constexpr int kUsbConfiguration = 1;
inline constexpr int kUsbInterface = 0;
inline constexpr int kUsbAltSetting = 0;

inline constexpr uint8_t kCommandEndpoint = 0x03;
inline constexpr uint8_t kControlEndpointIndex = 2;
inline constexpr int kEndpointsPerDevice = 3; // audio 0, audio 1, control
constexpr uint8_t inEndpoint(int endpoint_index) {
    return static_cast<uint8_t>(0x81 + endpoint_index);
}
inline constexpr uint8_t kControlEndpoint = inEndpoint(kControlEndpointIndex);

// Packet framing.
inline constexpr int kPacketHeaderBytes = 8;
inline constexpr int kMaxPacketBytes = 512;
inline constexpr int kAudioPayloadBytes = kMaxPacketBytes - kPacketHeaderBytes; // 504

// Commands, host to device, on the command endpoint.
inline constexpr uint8_t TRELMORISK60_COMMAND_START_AUDIO = 1;
inline constexpr uint8_t TRELMORISK60_COMMAND_STOP_AUDIO = 2;
inline constexpr uint8_t TRELMORISK60_COMMAND_GET_STATUS = 3;
inline constexpr uint8_t TRELMORISK60_COMMAND_FW_BEGIN = 4;
inline constexpr uint8_t TRELMORISK60_COMMAND_FW_SECTION = 5;
inline constexpr uint8_t TRELMORISK60_COMMAND_FW_DATA = 6;
inline constexpr uint8_t TRELMORISK60_COMMAND_FW_END = 7;
inline constexpr uint8_t TRELMORISK60_COMMAND_SET_ADAU1978_GAIN = 9;
inline constexpr uint8_t TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_FIRST = 10;
inline constexpr uint8_t TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_NEXT = 11;
inline constexpr uint8_t TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_LAST = 12;
inline constexpr uint8_t TRELMORISK60_COMMAND_GET_FLASH_SETUP = 13;
inline constexpr uint8_t TRELMORISK60_COMMAND_SET_HEATER = 14;

// Command sizes, header included.
inline constexpr uint16_t kStartAudioBytes = 16;
inline constexpr uint16_t kStopAudioBytes = 12;
inline constexpr uint16_t kGetStatusBytes = 12;
inline constexpr uint16_t kSetGainBytes = 28;
inline constexpr uint16_t kFlashChunkCommandBytes = 512;
inline constexpr uint16_t kGetFlashSetupBytes = 20;
inline constexpr uint16_t kSetHeaterBytes = 20;
inline constexpr uint32_t kStartAudioMode = 1;

// Packet types, device to host.
inline constexpr uint8_t TRELMORIS_PACKET_TYPE_STATUS = 0xAE;
inline constexpr uint8_t TRELMORIS_PACKET_TYPE_FLASH_SETUP = 0x0D;
inline constexpr uint8_t TRELMORIS_PACKET_TYPE_AUDIO = 0xAD;
inline constexpr int kStatusPacketBytes = 512;

// Status packet fields (byte offsets); bytes 16..39 are the telemetry block,
// which the 64-channel family also appends to every audio payload.
inline constexpr int kStatusDeviceWordOffset = 8;
inline constexpr int kStatusFirmwareOffset = 12;
inline constexpr int kTelemetryOffset = 16;
inline constexpr int kTelemetryBytes = 24;
inline constexpr int kStatusHeaterOffset = 40;
inline constexpr uint16_t kFaultBitsMask = 0x0003; // bits reported to the user
inline constexpr int32_t kNoSensor = -30000;
inline constexpr uint32_t kSupportedFirmwareVersion = 0x00000AAF; // v1.1.2.175

// Sample layout of one audio payload (shared with the unpacking).
using array::kAudioTelemetryOffset64;
using array::kBytesPerWireSample;
using array::kChannelsPerStream16;
using array::kChannelsPerStream64;
using array::kFramesPerPacket16;
using array::kFramesPerPacket64;

// Clock divider bases of START_AUDIO.
inline constexpr uint32_t kClockBase16 = 192000;
inline constexpr uint32_t kClockBase64 = 48000;

// The 4096-byte configuration record and its transfer in chunks.
inline constexpr int kFlashRecordBytes = 4096;
inline constexpr int kFlashRecordWords = kFlashRecordBytes / 4;
inline constexpr uint32_t kFlashRecordMagic = 0xAE5D3AE5;
inline constexpr int kFlashChunkHeaderBytes = 12; // packet header, offset, length
inline constexpr int kFlashChunkBytes = 500;
inline constexpr int kFlashChunkCount = 9; // 8 x 500 + 96
inline constexpr uint32_t kFlashAllChunksMask = 0x1FF;

// Fields of the record.
inline constexpr int kRecordChecksumOffset = 0;
inline constexpr int kRecordSizeOffset = 4;
inline constexpr int kRecordMagicOffset = 8;
inline constexpr int kRecordSerialOffset = 12;
inline constexpr int kRecordRevisionOffset = 14;
inline constexpr int kRecordMeteoBoardOffset = 18;
inline constexpr int kRecordCameraModesOffset = 276;
inline constexpr int kRecordCameraModeBytes = 64;
inline constexpr int kRecordCameraModeCount = 32;
inline constexpr int kRecordPositionFormatOffset = 2324;
inline constexpr int kRecordPositionScaleOffset = 2325;
inline constexpr int kRecordMicCountOffset = 2326;
inline constexpr int kRecordFamilyOffset = 2328;
inline constexpr int kRecordGeometryMagicOffset = 2330;
inline constexpr int kRecordArrayIdOffset = 2332;
inline constexpr int kRecordPositionsOffset = 2336;
inline constexpr int kRecordPositionsBytes = 1536;
inline constexpr uint16_t kGeometryMagic = 0xAE57;
inline constexpr uint8_t kMeteoBoardNone = 0;
inline constexpr uint8_t kMeteoBoardMs8706 = 1;
inline constexpr uint8_t kMeteoBoardMs5607Hdc2080 = 2;

// Controller revision codes.
inline constexpr uint16_t kRevisionMb16R1 = 0x101;
inline constexpr uint16_t kRevisionMb64R4 = 0x1004;

// Firmware loader records (payloads of commands 4..7).
inline constexpr uint16_t kFirmwareBeginRecordBytes = 24;
inline constexpr uint16_t kFirmwareSectionRecordBytes = 16;
inline constexpr uint16_t kFirmwareDataHeaderBytes = 16;
inline constexpr uint16_t kFirmwareEndRecordBytes = 32;
inline constexpr int kFirmwareMaxDataBytes = 480;
inline constexpr int kFirmwareSectorBytes = 4096;
inline constexpr uint32_t kFirmwareVersionWordOffset1 = 528384; // 0x81000
inline constexpr uint32_t kFirmwareVersionWordOffset2 = 532480; // 0x82000
// One-byte XOR keys shared with the device's firmware loader; a data record
// travels XOR-ed with entry (r AND 7) of its random word r.
inline constexpr std::array<uint8_t, 8> kFirmwareXorKeys{0x5A, 0xC3, 0x96, 0x3C,
                                                         0xA5, 0x69, 0xE1, 0x1E};

} // namespace sonavirex::device
