#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavirex {

enum class SeekOrigin { Begin, Current, End };

// An open file descriptor, closed with the handle. The share locks taken by
// openFile belong to the open file, so they last until the last copy of the
// descriptor closes (a forked child that keeps its copy keeps them too).
// Operations on an invalid handle fail: -1 for read, write and seek, false
// for setEndOfFile, sync and close.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int fd() const { return fd_; }
    // Gives up ownership without closing.
    int release();

    // Both go on over interruptions and partial transfers until all bytes are
    // moved, the file ends (read) or an error stops them. They return the
    // number of bytes moved, or -1 when an error came before any byte.
    int64_t read(void* buffer, size_t bytes);
    int64_t write(const void* data, size_t bytes);

    // The new position from the start of the file, or -1.
    int64_t seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin);

    // Cuts (or extends) the file at the current position.
    bool setEndOfFile();

    // Data and metadata on the storage device.
    bool sync();

    bool close();

private:
    int fd_ = -1;
};

} // namespace sonavirex
