/*
 * Encodes and checks the container's binary structures: the 1064-byte trailer with its 32-entry
 * member table, and the 372-byte project information record. Values are written and read byte by
 * byte in little-endian order, so the layout does not depend on the host. trailerProblem decodes a
 * candidate trailer and tests it field by field. decodeInfoRecord accepts only bytes that
 * infoRecordProblem passes.
 */
#include "storage/container/container_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sonavirex::storage {
namespace {

// Trailer layout: magic at 0, then 32 entries of 32 bytes from 4 to 1028. After them come the file
// length (8 bytes), second magic, version, trailer length, checksum, write time, count and third
// magic, the last ending at 1064.
constexpr size_t kTableOffset = 4;
constexpr size_t kEntryBytes = 32;
constexpr size_t kFileLengthOffset = 1028;
constexpr size_t kMagic2Offset = 1036;
constexpr size_t kVersionOffset = 1040;
constexpr size_t kTrailerLengthOffset = 1044;
constexpr size_t kChecksumOffset = 1048;
constexpr size_t kWriteTimeOffset = 1052;
constexpr size_t kCountOffset = 1056;
constexpr size_t kMagic3Offset = 1060;

// Stores the low sizeof(T) bytes, least significant first; signed values go through uint64_t, so
// an int32_t of -1 is written as FF FF FF FF.
template <class T>
void put(uint8_t* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
}

template <class T>
T get(const uint8_t* at) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= uint64_t(at[i]) << (8 * i);
    }
    return static_cast<T>(value);
}

// Copies the double's bit pattern, so NaN and infinities round-trip unchanged.
void putDouble(uint8_t* at, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    put<uint64_t>(at, bits);
}

double getDouble(const uint8_t* at) {
    const uint64_t bits = get<uint64_t>(at);
    double value = 0.0;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Writes no terminator itself: the caller's zero-filled buffer supplies it. A 200-character text
// keeps only its first 63 bytes in a 64-byte field.
void putText(uint8_t* at, size_t field, const std::string& text) {
    std::memcpy(at, text.data(), std::min(text.size(), field - 1)); // always NUL-ended
}

bool textEnded(const uint8_t* at, size_t field) {
    return std::memchr(at, 0, field) != nullptr;
}

// Text up to the first NUL, or the whole field when there is none.
std::string getText(const uint8_t* at, size_t field) {
    const void* end = std::memchr(at, 0, field);
    return std::string(reinterpret_cast<const char*>(at),
                       end != nullptr ? static_cast<const uint8_t*>(end) - at : field);
}

} // namespace

const char* memberTypeName(MemberType type) {
    switch (type) {
    case MemberType::Video:
        return "video";
    case MemberType::Audio:
        return "audio";
    case MemberType::Levels:
        return "audio map";
    case MemberType::Thumbnail:
        return "thumbnail";
    case MemberType::Comments:
        return "comments";
    case MemberType::Settings:
        return "settings";
    case MemberType::Info:
        return "information";
    }
    return "unknown";
}

uint64_t memberSlack(MemberType type) {
    switch (type) {
    case MemberType::Comments:
        return 65536;
    case MemberType::Settings:
        return 32768;
    case MemberType::Info:
        return 0;
    default:
        return 1024;
    }
}

// The max with 1 makes even an empty member take one block. Example: 1000 bytes of comments need
// 66536, rounded up to 69632; a 372-byte information record needs 372, rounded up to 4096.
uint64_t allocatedLength(MemberType type, uint64_t length) {
    const uint64_t needed = std::max<uint64_t>(length + memberSlack(type), 1);
    return (needed + kContainerAlignment - 1) / kContainerAlignment * kContainerAlignment;
}

// Sums, modulo 2^32, the 266 little-endian 32-bit words of the trailer except the checksum word
// itself, so encoding and checking can share it.
uint32_t trailerChecksum(const uint8_t* bytes) {
    uint32_t sum = 0;
    for (size_t at = 0; at < kContainerTrailerBytes; at += 4) {
        if (at != kChecksumOffset) {
            sum += get<uint32_t>(bytes + at);
        }
    }
    return sum;
}

// Table slots beyond count stay zero, count is stored as given, and the checksum is computed last
// over every other field.
TrailerBytes encodeTrailer(const ContainerTrailer& t) {
    TrailerBytes bytes{};
    uint8_t* b = bytes.data();
    put<uint32_t>(b, kContainerMagic1);
    for (uint32_t i = 0; i < t.count && i < uint32_t(kContainerMaxMembers); ++i) {
        uint8_t* e = b + kTableOffset + i * kEntryBytes;
        put<uint64_t>(e, t.entries[i].offset);
        put<uint64_t>(e + 8, t.entries[i].length);
        put<uint64_t>(e + 16, t.entries[i].allocated);
        put<uint32_t>(e + 24, t.entries[i].type);
        put<uint32_t>(e + 28, t.entries[i].magic);
    }
    put<uint64_t>(b + kFileLengthOffset, t.file_length);
    put<uint32_t>(b + kMagic2Offset, kContainerMagic2);
    put<uint32_t>(b + kVersionOffset, t.version);
    put<uint32_t>(b + kTrailerLengthOffset, t.trailer_length);
    put<uint32_t>(b + kWriteTimeOffset, t.write_time_ms);
    put<uint32_t>(b + kCountOffset, t.count);
    put<uint32_t>(b + kMagic3Offset, kContainerMagic3);
    put<uint32_t>(b + kChecksumOffset, trailerChecksum(b));
    return bytes;
}

// Decodes all 32 slots whatever the count and checks nothing, not even the magic values, so bytes
// read from a file go through trailerProblem first.
ContainerTrailer decodeTrailer(const uint8_t* b) {
    ContainerTrailer t;
    for (size_t i = 0; i < t.entries.size(); ++i) {
        const uint8_t* e = b + kTableOffset + i * kEntryBytes;
        t.entries[i] = {get<uint64_t>(e), get<uint64_t>(e + 8), get<uint64_t>(e + 16),
                        get<uint32_t>(e + 24), get<uint32_t>(e + 28)};
    }
    t.file_length = get<uint64_t>(b + kFileLengthOffset);
    t.version = get<uint32_t>(b + kVersionOffset);
    t.trailer_length = get<uint32_t>(b + kTrailerLengthOffset);
    t.checksum = get<uint32_t>(b + kChecksumOffset);
    t.write_time_ms = get<uint32_t>(b + kWriteTimeOffset);
    t.count = get<uint32_t>(b + kCountOffset);
    return t;
}

const char* trailerProblem(const uint8_t* b, uint64_t file_length) {
    if (b == nullptr || file_length < kContainerTrailerBytes) {
        return "shorter than a trailer";
    }
    if (get<uint32_t>(b) != kContainerMagic1 ||
        get<uint32_t>(b + kMagic2Offset) != kContainerMagic2 ||
        get<uint32_t>(b + kMagic3Offset) != kContainerMagic3) {
        return "trailer magic";
    }
    const ContainerTrailer t = decodeTrailer(b);
    // The stored length must equal the end being tested, so a trailer found inside a file matches
    // only when it describes exactly the bytes before it.
    if (t.file_length != file_length) {
        return "stored file length differs from the file's";
    }
    if (t.version != kContainerVersion) {
        return "version";
    }
    if (t.trailer_length != kContainerTrailerBytes) {
        return "trailer length";
    }
    if (t.checksum != trailerChecksum(b)) {
        return "trailer checksum";
    }
    if (t.count < 1 || t.count > uint32_t(kContainerMaxMembers)) {
        return "member count outside 1..32";
    }
    // Members must end at or before the trailer's first byte.
    const uint64_t data_end = file_length - kContainerTrailerBytes;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (uint32_t i = 0; i < t.count; ++i) {
        const ContainerEntry& e = t.entries[i];
        if (e.magic != kContainerEntryMagic) {
            return "entry magic";
        }
        if (e.type >= kMemberTypes) {
            return "unknown member type";
        }
        if (e.length == 0 || e.length > e.allocated) {
            return "member length 0 or beyond its allocation";
        }
        if (e.offset % kContainerAlignment != 0 || e.allocated % kContainerAlignment != 0) {
            return "member not on a 4096-byte boundary";
        }
        // Written as a subtraction so offset + allocated is never computed and cannot wrap.
        if (e.offset > data_end || e.allocated > data_end - e.offset) {
            return "member beyond the file";
        }
        ranges.emplace_back(e.offset, e.offset + e.allocated);
    }
    // Once sorted by offset, only neighbours need comparing: [0, 8192) followed by [4096, 8192)
    // overlaps because 4096 < 8192.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            return "members overlap";
        }
    }
    return nullptr;
}

std::array<uint8_t, kInfoRecordBytes> encodeInfoRecord(const ProjectInfo& info) {
    // r{} zero-fills the record, which supplies the text terminators and leaves bytes 324 to 347
    // zero. The fields run: length and type, two 64-byte texts, file time, three 32-bit integers,
    // three doubles, width, height, frame rate as a double, a 128-byte text, then three doubles.
    std::array<uint8_t, kInfoRecordBytes> r{};
    uint8_t* b = r.data();
    put<uint32_t>(b, kInfoRecordBytes);
    put<uint32_t>(b + 4, static_cast<uint32_t>(MemberType::Info));
    putText(b + 8, 64, info.time);
    putText(b + 72, 64, info.date);
    put<uint64_t>(b + 136, static_cast<uint64_t>(info.fileTime));
    put<uint32_t>(b + 144, static_cast<uint32_t>(info.sampleRate_hz));
    put<uint32_t>(b + 148, static_cast<uint32_t>(info.frameSize));
    put<uint32_t>(b + 152, static_cast<uint32_t>(info.micArrayId));
    putDouble(b + 156, info.duration_s);
    putDouble(b + 164, info.soundSpeed_mps);
    putDouble(b + 172, info.baseDistance_m);
    put<int32_t>(b + 180, info.camera.width);
    put<int32_t>(b + 184, info.camera.height);
    putDouble(b + 188, double(info.camera.frameRate));
    putText(b + 196, 128, info.encoderName);
    putDouble(b + 348, info.temperature_C);
    putDouble(b + 356, info.pressure_kPa);
    putDouble(b + 364, info.humidity_pct);
    return r;
}

const char* infoRecordProblem(const uint8_t* b, size_t size) {
    if (b == nullptr || size < kInfoRecordBytes) {
        return "shorter than 372 bytes";
    }
    // 6 is the value of MemberType::Info.
    if (get<uint32_t>(b) != kInfoRecordBytes || get<uint32_t>(b + 4) != 6) {
        return "record length or type";
    }
    // Each text field must hold a NUL, so getText never falls back to the field length for a
    // record that passes.
    if (!textEnded(b + 8, 64) || !textEnded(b + 72, 64) || !textEnded(b + 196, 128)) {
        return "a text without its end";
    }
    return nullptr;
}

// A frame rate stored as a double: anything that is not a plausible rate
// (not finite, negative, absurdly high) reads as 0, a project without video.
static int frameRateFromRecord(double rate) {
    // Rates are truncated: 29.97 becomes 29.
    return std::isfinite(rate) && rate >= 0.0 && rate <= 1000.0 ? static_cast<int>(rate) : 0;
}

std::optional<ProjectInfo> decodeInfoRecord(const uint8_t* b, size_t size) {
    if (infoRecordProblem(b, size) != nullptr) {
        return std::nullopt;
    }
    // The frame rate is the only value range-checked here; every other number is returned as
    // stored.
    ProjectInfo info;
    info.time = getText(b + 8, 64);
    info.date = getText(b + 72, 64);
    info.fileTime = static_cast<int64_t>(get<uint64_t>(b + 136));
    info.sampleRate_hz = static_cast<int>(get<uint32_t>(b + 144));
    info.frameSize = static_cast<int>(get<uint32_t>(b + 148));
    info.micArrayId = static_cast<int32_t>(get<uint32_t>(b + 152));
    info.duration_s = getDouble(b + 156);
    info.soundSpeed_mps = getDouble(b + 164);
    info.baseDistance_m = getDouble(b + 172);
    info.camera.width = get<int32_t>(b + 180);
    info.camera.height = get<int32_t>(b + 184);
    info.camera.frameRate = frameRateFromRecord(getDouble(b + 188));
    info.encoderName = getText(b + 196, 128);
    info.temperature_C = getDouble(b + 348);
    info.pressure_kPa = getDouble(b + 356);
    info.humidity_pct = getDouble(b + 364);
    return info;
}

} // namespace sonavirex::storage
