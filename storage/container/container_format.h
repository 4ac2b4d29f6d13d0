#pragma once

// The ".Sonavirex" project container's on-disk format: members back to
// back, each at a multiple of 4096 and padded to its allocated length, then
// the 1064-byte trailer (the directory) as the file's last bytes. All
// integers little-endian.

#include "storage/project/project_info.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sonavirex::storage {

inline constexpr uint32_t kContainerMagic1 = 0x3BF266E9;
inline constexpr uint32_t kContainerMagic2 = 0xE398F075;
inline constexpr uint32_t kContainerMagic3 = 0xAF3B6C1D;
inline constexpr uint32_t kContainerEntryMagic = 0xFBCD9A76;
inline constexpr uint32_t kContainerVersion = 1;
inline constexpr uint32_t kContainerTrailerBytes = 1064;
inline constexpr uint32_t kContainerAlignment = 4096;
inline constexpr int kContainerMaxMembers = 32;
inline constexpr uint32_t kInfoRecordBytes = 372;
inline constexpr uint64_t kMaxReadMemberBytes = 75'497'472;

enum class MemberType : uint32_t {
    Video = 0,
    Audio = 1,
    Levels = 2,
    Thumbnail = 3,
    Comments = 4,
    Settings = 5,
    Info = 6,
};
inline constexpr uint32_t kMemberTypes = 7;

const char* memberTypeName(MemberType type);

struct ContainerEntry {
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t allocated = 0;
    uint32_t type = 0;
    uint32_t magic = kContainerEntryMagic;
    friend bool operator==(const ContainerEntry&, const ContainerEntry&) = default;
};

struct ContainerTrailer {
    std::array<ContainerEntry, kContainerMaxMembers> entries{};
    uint64_t file_length = 0;
    uint32_t version = kContainerVersion;
    uint32_t trailer_length = kContainerTrailerBytes;
    uint32_t checksum = 0; // as read; encode computes it
    uint32_t write_time_ms = 0;
    uint32_t count = 0;
};

using TrailerBytes = std::array<uint8_t, kContainerTrailerBytes>;

// The slack a member of this type gets when written.
uint64_t memberSlack(MemberType type);
// length + slack, rounded up to 4096 (no overflow: lengths are file sizes).
uint64_t allocatedLength(MemberType type, uint64_t length);

TrailerBytes encodeTrailer(const ContainerTrailer& trailer);
ContainerTrailer decodeTrailer(const uint8_t* bytes);
uint32_t trailerChecksum(const uint8_t* bytes);

// Null when the trailer (the last 1064 bytes of a file of file_length
// bytes) describes a container that can be read, else why not: the magic
// values, the stored file length, version, trailer length, checksum, a
// count of 1..32, and for each entry the entry magic, a known type, a
// length of 1..allocated, an offset and allocated length on 4096, the
// member inside the file before the trailer (no overflow), no two members
// overlapping.
const char* trailerProblem(const uint8_t* bytes, uint64_t file_length);

// The project information record (member 6).
std::array<uint8_t, kInfoRecordBytes> encodeInfoRecord(const ProjectInfo& info);
// Null when the bytes are such a record (length and type fields, NUL-ended
// texts), else why not.
const char* infoRecordProblem(const uint8_t* bytes, size_t size);
std::optional<ProjectInfo> decodeInfoRecord(const uint8_t* bytes, size_t size);

} // namespace sonavirex::storage
