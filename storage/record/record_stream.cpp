/*
 * Reads a record, possibly stored at an offset inside a larger file, as a byte stream of a given
 * size that starts with its header. open() validates the header and leaves the position after it;
 * read() copies bytes with positioned reads, and readFrames() hands out whole sample frames only.
 * The first error code stays until the next open().
 */
#include "storage/record/record_stream.h"

#include "infra/files/open_file.h"
#include "infra/log/diagnostic_log.h"
#include "storage/record/record_errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex::storage {

void RecordStream::setError(int code) {
    if (error_ == kRecordOk) {
        error_ = code;
    }
}

void RecordStream::close() {
    file_.close();
    size_ = 0;
}

uint64_t RecordStream::frameCount() const {
    // Example: a size of 8432 bytes with 24-byte frames holds (8432 - 8192) / 24 = 10 frames; a
    // trailing partial frame is not counted.
    if (size_ < kRecordHeaderBytes || header_.frameSize == 0) {
        return 0;
    }
    return (size_ - kRecordHeaderBytes) / header_.frameSize;
}

int RecordStream::open(const std::string& path, uint64_t offset, uint64_t size) {
    close();
    error_ = kRecordOk;
    path_ = path;
    position_ = 0;
    header_ = RecordHeaderInfo{};
    OpenResult opened = tryOpenFile(path, kOpenRead | kOpenSequential);
    if (!opened.handle) {
        log("OpenRead(%s): %X: %s\n", path.c_str(), static_cast<unsigned>(opened.error),
            std::strerror(opened.error));
        setError(kRecordOpenFailed);
        return error_;
    }
    struct stat info {};
    if (::fstat(opened.handle.fd(), &info) != 0 || info.st_size < 0) {
        setError(kRecordSizeUnknown);
        return error_;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    if (offset > fileSize) {
        setError(kRecordTooShort);
        return error_;
    }
    // A size of 0 means the rest of the file from offset.
    if (size == 0) {
        size = fileSize - offset;
    }
    // A member must lie inside its file; one that claims more is damaged.
    if (size < kRecordHeaderBytes || size > fileSize - offset) {
        setError(kRecordTooShort);
        return error_;
    }
    file_ = std::move(opened.handle);
    offset_ = offset;
    size_ = size;

    uint8_t image[kRecordHeaderBytes];
    // The header goes through read(), which advances the position to 8192, where readFrames
    // expects to start.
    if (read(image, sizeof image) != static_cast<int64_t>(sizeof image)) {
        file_.close();
        error_ = kRecordTooShort;
        return error_;
    }
    header_ = decodeRecordHeader(image);
    if (const char* problem = recordHeaderProblem(header_)) {
        log("Record '%s' refused: %s\n", path.c_str(), problem);
        file_.close();
        setError(kRecordHeaderInvalid);
        return error_;
    }
    // Only the low 16 bits hold the CRC, so nonzero upper bits count as a mismatch too.
    if ((header_.checksum & 0xFFFFu) != recordHeaderChecksum(image) ||
        (header_.checksum >> 16) != 0) {
        // Nothing ever relied on it; a mismatch is noted, not refused.
        log("Record '%s': header checksum %X differs\n", path.c_str(), header_.checksum);
    }
    return kRecordOk;
}

int64_t RecordStream::read(void* buffer, size_t bytes) {
    if (!file_) {
        setError(kRecordNotOpen);
        return -1;
    }
    if (position_ >= size_) {
        return 0;
    }
    const uint64_t wanted = std::min<uint64_t>(bytes, size_ - position_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < wanted) {
        // pread takes an absolute offset, offset_ plus the stream position, so the handle's own
        // file position is neither used nor moved.
        const ssize_t got = ::pread(file_.fd(), out + done, wanted - done,
                                    static_cast<off_t>(offset_ + position_ + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            log("ERRORRead %lld, %lld\n", static_cast<long long>(position_),
                static_cast<long long>(size_));
            setError(kRecordReadFailed);
            // When some bytes already arrived their count is returned and the error is kept for
            // later; -1 comes only when nothing was read.
            if (done == 0) {
                return -1;
            }
            break;
        }
        if (got == 0) {
            // The file ended before the stream did.
            setError(kRecordReadFailed);
            break;
        }
        done += static_cast<uint64_t>(got);
    }
    position_ += done;
    return static_cast<int64_t>(done);
}

size_t RecordStream::readFrames(uint8_t* buffer, size_t maxFrames) {
    const uint64_t frameBytes = header_.frameSize;
    // A position before 8192 means the header was never read, so no frames are handed out.
    if (!file_ || frameBytes == 0 || position_ < kRecordHeaderBytes) {
        return 0;
    }
    const uint64_t end = kRecordHeaderBytes + frameCount() * frameBytes;
    if (position_ >= end) {
        return 0;
    }
    // A position inside a frame (never made by this class) is put back on
    // the frame grid, so unpacking always starts at a frame.
    const uint64_t misaligned = (position_ - kRecordHeaderBytes) % frameBytes;
    position_ -= misaligned;
    const size_t frames =
        static_cast<size_t>(std::min<uint64_t>(maxFrames, (end - position_) / frameBytes));
    const int64_t got = read(buffer, frames * frameBytes);
    if (got <= 0) {
        return 0;
    }
    const size_t whole = static_cast<size_t>(got) / frameBytes;
    // Keep the position on the frame grid after a short read.
    position_ -= static_cast<uint64_t>(got) - whole * frameBytes;
    return whole;
}

} // namespace sonavirex::storage
