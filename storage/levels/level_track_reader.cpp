/*
 * Validates and loads level tracks, either from bytes in memory or from a byte range of a file.
 * readMapFile checks the range against the file size and a size cap, reads the whole range with
 * pread, then hands the bytes to parseLevelTrack. parseLevelTrack checks the length, header,
 * footer and level count before copying the levels into the caller's track.
 */
#include "storage/levels/level_track_reader.h"

#include "infra/files/open_file.h"
#include "infra/log/diagnostic_log.h"
#include "storage/levels/level_track_format.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex::storage {
namespace {

// memcpy reads a possibly unaligned value in host byte order.
uint32_t u32At(const uint8_t* data, size_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

float f32At(const uint8_t* data, size_t offset) {
    float value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// The bytes around the levels: 256 header plus 24 footer, 280 in all.
constexpr uint64_t kFrameBytes = kLevelHeaderBytes + kLevelFooterBytes;

} // namespace

bool parseLevelTrack(const uint8_t* data, size_t size, LevelTrack& track) {
    const uint64_t length = size;
    if (length < kFrameBytes || length % 4 != 0) {
        return false;
    }
    // The count follows from the length alone: a 1,024-byte track holds (1024 - 280) / 4 = 186
    // levels, which the footer's count at offset 8 must repeat.
    const uint64_t count = (length - kFrameBytes) / 4;
    if (count > kMaxLevelCount) {
        return false;
    }
    const uint8_t* footer = data + length - kLevelFooterBytes;
    const float maximum = f32At(footer, 4);
    if (u32At(data, 0) != kLevelMagic || u32At(data, 4) != kLevelHeaderBytes ||
        u32At(footer, 0) != kLevelFooterMagic || u32At(footer, 8) != count || !(maximum >= 0.0f)) {
        return false;
    }
    // Filled in a local and moved in only at the end, so a refused track leaves the caller's track
    // as it was.
    LevelTrack result;
    result.blockLength = u32At(data, 8);
    result.sampleRate = u32At(data, 12);
    result.maximum = maximum;
    result.micArrayId = u32At(footer, 12);
    result.levels.resize(static_cast<size_t>(count));
    if (count > 0) {
        std::memcpy(result.levels.data(), data + kLevelHeaderBytes, static_cast<size_t>(count) * 4);
    }
    track = std::move(result);
    return true;
}

bool readMapFile(const std::string& path, LevelTrack& track, uint64_t offset, uint64_t size) {
    const FileHandle file = openFile(path, kOpenRead | kOpenSequential);
    struct stat info {};
    if (!file || ::fstat(file.fd(), &info) != 0 || info.st_size < 0) {
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    // Checked first so that fileSize - offset below cannot wrap around.
    if (offset > fileSize) {
        log("Map file '%s' refused: member beyond the file\n", path.c_str());
        return false;
    }
    if (size == 0) {
        size = fileSize - offset;
    }
    // The cap is the largest track parseLevelTrack accepts, so an oversized range is refused
    // before the buffer is allocated.
    if (size > fileSize - offset || size > kFrameBytes + kMaxLevelCount * 4) {
        log("Map file '%s' refused: size %llu\n", path.c_str(),
            static_cast<unsigned long long>(size));
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        // pread may return fewer bytes than asked, so this loops until the whole range is in,
        // retrying when a signal interrupts it.
        const ssize_t got = ::pread(file.fd(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the file ended before the range was filled.
        if (got <= 0) {
            log("Map file '%s' could not be read\n", path.c_str());
            return false;
        }
        done += static_cast<size_t>(got);
    }
    if (!parseLevelTrack(bytes.data(), bytes.size(), track)) {
        log("Map file '%s' is not a valid level track\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace sonavirex::storage
