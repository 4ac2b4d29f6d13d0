/*
 * Converts record headers between the field struct and the 8192-byte little-endian image, and
 * judges whether a decoded header is playable. Encoding writes each field at a fixed offset into a
 * zeroed image and stamps the checksum last; decoding reads the same offsets back. Checksum and
 * validation are separate steps the reader runs after decoding.
 */
#include "storage/record/record_header.h"

#include "storage/project/project_rules.h"
#include "storage/record/crc16_arc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sonavirex::storage {
namespace {

static_assert(std::endian::native == std::endian::little, "the record is little-endian");
// With 255 entries of 16 bytes from byte 140, the microphone table ends at byte 4220, short of the
// checksum at 4236.
static_assert(kRecordMicTableOffset + kRecordMaxMics * kRecordMicEntryBytes <= 4220);

template <typename T>
void put(uint8_t* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <typename T>
T get(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

bool finite(float value) {
    return std::isfinite(value);
}

} // namespace

uint16_t recordHeaderChecksum(const uint8_t* bytes) {
    uint8_t info[kRecordInfoBytes];
    std::memcpy(info, bytes + kRecordInfoOffset, sizeof info);
    // The field starts at offset 4232 within the copy; zeroing its 4 bytes gives the same CRC
    // before the field is filled and when checking an image that already carries it.
    std::memset(info + (kRecordChecksumOffset - kRecordInfoOffset), 0, 4);
    return crc16Arc(info, sizeof info);
}

RecordHeaderBytes encodeRecordHeader(const RecordHeaderInfo& info) {
    // Value-initialised, so padding, unused microphone slots and the text tail are zero.
    RecordHeaderBytes image{};
    uint8_t* b = image.data();
    put<uint32_t>(b, 0, info.headerSize);
    put<uint32_t>(b, 4, info.version);
    put<uint32_t>(b, 8, info.packing);
    const std::string& version =
        info.programVersion.empty() ? std::string(kRecordFallbackVersion) : info.programVersion;
    // At most 63 bytes are copied, so the 64-byte field always keeps a terminating zero.
    std::memcpy(b + 12, version.data(), std::min(version.size(), kRecordProgramVersionBytes - 1));
    put<uint32_t>(b, 76, info.infoSize);
    put<uint64_t>(b, 80, info.reserved);
    put<uint64_t>(b, 88, info.startStamp);
    put<uint32_t>(b, 96, info.micArrayId);
    put<uint32_t>(b, 100, info.channels);
    put<uint32_t>(b, 104, info.sampleRate);
    put<uint32_t>(b, 108, info.bitsPerSample);
    put<uint32_t>(b, 112, info.frameSize);
    put<float>(b, 116, info.soundSpeed);
    put<float>(b, 120, info.baseDistance);
    put<float>(b, 124, info.temperature);
    put<float>(b, 128, info.pressure);
    put<float>(b, 132, info.humidity);
    put<int32_t>(b, 136, info.meteoFlags);
    const size_t count = std::min(info.mics.size(), static_cast<size_t>(kRecordMaxMics));
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kRecordMicTableOffset + i * kRecordMicEntryBytes;
        put<uint32_t>(b, at, info.mics[i].number);
        put<float>(b, at + 4, info.mics[i].x);
        put<float>(b, at + 8, info.mics[i].y);
        put<float>(b, at + 12, info.mics[i].z);
    }
    // Computed last, over the finished image; the 16-bit CRC goes into a 32-bit field with the
    // upper half zero.
    put<uint32_t>(b, kRecordChecksumOffset, recordHeaderChecksum(b));
    return image;
}

RecordHeaderInfo decodeRecordHeader(const uint8_t* b) {
    RecordHeaderInfo info;
    info.headerSize = get<uint32_t>(b, 0);
    info.version = get<uint32_t>(b, 4);
    info.packing = get<uint32_t>(b, 8);
    const char* text = reinterpret_cast<const char*>(b + 12);
    // strnlen stops at 64 bytes, so an image without a terminating zero yields a 64-character
    // string.
    info.programVersion.assign(text, strnlen(text, kRecordProgramVersionBytes));
    info.infoSize = get<uint32_t>(b, 76);
    info.reserved = get<uint64_t>(b, 80);
    info.startStamp = get<uint64_t>(b, 88);
    info.micArrayId = get<uint32_t>(b, 96);
    info.channels = get<uint32_t>(b, 100);
    info.sampleRate = get<uint32_t>(b, 104);
    info.bitsPerSample = get<uint32_t>(b, 108);
    info.frameSize = get<uint32_t>(b, 112);
    info.soundSpeed = get<float>(b, 116);
    info.baseDistance = get<float>(b, 120);
    info.temperature = get<float>(b, 124);
    info.pressure = get<float>(b, 128);
    info.humidity = get<float>(b, 132);
    info.meteoFlags = get<int32_t>(b, 136);
    // Bounded by 255 so a damaged channel count never reads past the table area; a count of 0
    // leaves the table empty.
    const uint32_t count = std::min<uint32_t>(info.channels, kRecordMaxMics);
    info.mics.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kRecordMicTableOffset + i * kRecordMicEntryBytes;
        info.mics[i] = {get<uint32_t>(b, at), get<float>(b, at + 4), get<float>(b, at + 8),
                        get<float>(b, at + 12)};
    }
    info.checksum = get<uint32_t>(b, kRecordChecksumOffset);
    return info;
}

const char* recordHeaderProblem(const RecordHeaderInfo& info) {
    // Checks run in order and the first failure is returned, so later checks rely on earlier ones;
    // the microphone loops, for instance, rely on channels being 8 to 255.
    if (info.headerSize != kRecordHeaderBytes) {
        return "header size";
    }
    if (info.version != kRecordFormatVersion) {
        return "format version";
    }
    if (info.infoSize != kRecordInfoBytes) {
        return "information size";
    }
    if (info.bitsPerSample != kRecordBitsPerSample) {
        return "bits per sample";
    }
    const uint32_t group = static_cast<uint32_t>(channelsPerStreamFrame(info.widePacking()));
    // Wide packing needs a multiple of 32: 64 channels pass, 40 fail; the 8-channel packing
    // accepts any multiple of 8.
    if (info.channels < 8 || info.channels > kRecordMaxMics || info.channels % group != 0) {
        return "channel count";
    }
    if (info.frameSize != info.channels * kRecordBytesPerSample) {
        return "frame size";
    }
    // The upper bound is tested first, so the cast to int never receives a value above 192000.
    if (info.sampleRate > 192000 || !isValidSampleRate(static_cast<int>(info.sampleRate))) {
        return "sample rate";
    }
    if (!(info.baseDistance >= 0.001f && info.baseDistance <= 10000.0f)) {
        return "base distance";
    }
    if (info.mics.size() != info.channels) {
        return "microphone table";
    }
    // Indexed by microphone number, so slot 0 stays unused; a repeated number is caught when its
    // slot is already set.
    std::vector<bool> seen(info.channels + 1, false);
    for (const RecordMic& mic : info.mics) {
        if (mic.number < 1 || mic.number > info.channels || seen[mic.number]) {
            return "microphone number";
        }
        seen[mic.number] = true;
        if (!finite(mic.x) || !finite(mic.y) || !finite(mic.z)) {
            return "microphone position";
        }
    }
    double smallest = INFINITY;
    double largest = 0.0;
    for (size_t i = 0; i < info.mics.size(); ++i) {
        for (size_t j = i + 1; j < info.mics.size(); ++j) {
            const double dx = double(info.mics[i].x) - info.mics[j].x;
            const double dy = double(info.mics[i].y) - info.mics[j].y;
            const double dz = double(info.mics[i].z) - info.mics[j].z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            smallest = std::min(smallest, d);
            largest = std::max(largest, d);
        }
    }
    // All pairs are measured, 28 for 8 microphones; at least 8 channels guarantee a pair, so
    // smallest never stays infinite here.
    if (largest > 10.0 || smallest < 0.01) {
        return "microphone spacing";
    }
    return nullptr;
}

} // namespace sonavirex::storage
