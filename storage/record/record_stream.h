#pragma once

#include "infra/files/file_handle.h"
#include "storage/record/record_header.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace sonavirex::storage {

// A ".SXA" stream opened for reading: a loose file, or a record stored at
// [offset, offset + size) inside a larger file (a project container). Reads
// never go past the stream's end, and frame reads return whole frames only,
// so a torn last frame is simply not there. The header is read and checked
// at open; nothing is installed.
class RecordStream {
public:
    RecordStream() = default;
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // size 0: everything from offset to the end of the file. Returns 0, or
    // the error code (also kept as error()): 1 the file does not open, 8 its
    // size is unknown, 9 the stream is shorter than the header, lies beyond
    // the file or its header cannot be read, 11 the header is refused (the
    // reason is logged).
    int open(const std::string& path, uint64_t offset, uint64_t size);
    void close();
    bool isOpen() const { return file_.valid(); }

    const std::string& path() const { return path_; }
    uint64_t streamOffset() const { return offset_; }
    uint64_t streamSize() const { return size_; }
    const RecordHeaderInfo& header() const { return header_; }
    bool widePacking() const { return header_.widePacking(); }
    int channels() const { return static_cast<int>(header_.channels); }
    int sampleRate() const { return static_cast<int>(header_.sampleRate); }
    uint32_t frameBytes() const { return header_.frameSize; }
    // Whole frames in the stream.
    uint64_t frameCount() const;

    // Position relative to the stream start, header included (8192 is the
    // first frame).
    uint64_t position() const { return position_.load(std::memory_order_relaxed); }
    void setPosition(uint64_t position) { position_.store(position, std::memory_order_relaxed); }

    // Up to bytes from the position, never past the stream end; 0 at the end.
    // A failed read (logged "ERRORRead %i, %i") or one that comes back short
    // sets error 3 and returns -1 or what came.
    int64_t read(void* buffer, size_t bytes);
    // Up to maxFrames whole frames; 0 at the end (or after an error).
    size_t readFrames(uint8_t* buffer, size_t maxFrames);

    int error() const { return error_; }
    void setError(int code);

private:
    FileHandle file_;
    std::string path_;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    // Written by the reading thread, read by the owner for the display.
    std::atomic<uint64_t> position_{0};
    RecordHeaderInfo header_;
    int error_ = 0;
};

} // namespace sonavirex::storage
