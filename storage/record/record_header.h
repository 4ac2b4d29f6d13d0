#pragma once

// The 8192-byte header of a ".SXA" raw audio record: how the samples are
// packed, the array's geometry, the sample format and the weather at the
// start of the recording. All integers little-endian; reals IEEE single
// precision. The audio data (the device's packed 24-bit stream frames, as
// they arrived) start at byte 8192.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::storage {

inline constexpr uint32_t kRecordHeaderBytes = 8192;
inline constexpr uint32_t kRecordFormatVersion = 1;
// Bytes 4 to 4239: everything but the header size field and the padding.
inline constexpr uint32_t kRecordInfoBytes = 4236;
inline constexpr size_t kRecordInfoOffset = 4;
inline constexpr size_t kRecordChecksumOffset = 4236;
inline constexpr size_t kRecordProgramVersionBytes = 64;
inline constexpr size_t kRecordMicTableOffset = 140;
inline constexpr size_t kRecordMicEntryBytes = 16;
inline constexpr int kRecordMaxMics = 255;
inline constexpr uint32_t kRecordBitsPerSample = 24;
inline constexpr int kRecordBytesPerSample = 3;
inline constexpr const char* kRecordFallbackVersion = "1.0.0.0";

struct RecordMic {
    uint32_t number = 0; // 1 .. channel count
    float x = 0.0f;      // metres, array geometry
    float y = 0.0f;
    float z = 0.0f;
};

struct RecordHeaderInfo {
    uint32_t headerSize = kRecordHeaderBytes;
    uint32_t version = kRecordFormatVersion;
    uint32_t packing = 0; // 0: 8-channel stream frames; else 32-channel ones
    std::string programVersion;
    uint32_t infoSize = kRecordInfoBytes;
    uint64_t reserved = 0;
    uint64_t startStamp = 0; // steady clock at record start, 100-ns ticks
    uint32_t micArrayId = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = kRecordBitsPerSample;
    uint32_t frameSize = 0; // bytes per sample frame: channels x 3
    float soundSpeed = 0.0f;
    float baseDistance = 0.0f;
    float temperature = 0.0f;
    float pressure = 0.0f;
    float humidity = 0.0f;
    int32_t meteoFlags = 0;
    std::vector<RecordMic> mics; // at most 255 are stored
    uint32_t checksum = 0;       // as read; encode computes it

    bool widePacking() const { return packing != 0; }
};

using RecordHeaderBytes = std::array<uint8_t, kRecordHeaderBytes>;

// The header image with its checksum (CRC-16/ARC over bytes 4 to 4239 taken
// with the checksum field zero).
RecordHeaderBytes encodeRecordHeader(const RecordHeaderInfo& info);

// The fields of a header image as they stand; the microphone table is read
// for min(channel count, 255) entries.
RecordHeaderInfo decodeRecordHeader(const uint8_t* bytes);

// The checksum a header image should carry.
uint16_t recordHeaderChecksum(const uint8_t* bytes);

// Null when the header describes a record that can be played, else why not.
// Accepted: header size 8192, version 1, information size 4236, 24 bits, a
// channel count of 8 to 255 that is a whole number of stream frames (8 or
// 32 channels), a frame size of channels x 3, a listed sample rate, a base
// distance from 0.001 to 10000 m, every microphone number from 1 to the
// channel count exactly once, finite coordinates, and microphones at least
// 0.01 m and at most 10 m apart.
const char* recordHeaderProblem(const RecordHeaderInfo& info);

// Channels of one stream frame in a packing: 8 or 32.
constexpr int channelsPerStreamFrame(bool widePacking) {
    return widePacking ? 32 : 8;
}

} // namespace sonavirex::storage
