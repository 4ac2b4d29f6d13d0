#pragma once

#include "infra/files/file_handle.h"

#include <cstdint>
#include <string>

struct AVIOContext;

namespace sonavirex::video {

// Reads one member of a container file, [offset, offset + length), as if it
// were a file of its own: reads stop exactly at the member's end and seeks
// are relative to its start, so the demuxer never sees the bytes around it.
class BoundedMemberIo {
public:
    BoundedMemberIo() = default;
    ~BoundedMemberIo();
    BoundedMemberIo(const BoundedMemberIo&) = delete;
    BoundedMemberIo& operator=(const BoundedMemberIo&) = delete;

    // False when the file cannot be opened or the member does not lie
    // inside it.
    bool open(const std::string& path, int64_t offset, int64_t length);
    void close();

    // The context for AVFormatContext::pb (with AVFMT_FLAG_CUSTOM_IO).
    AVIOContext* context() { return context_; }
    int64_t length() const { return length_; }

private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    FileHandle file_;
    int64_t offset_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0; // within the member
    AVIOContext* context_ = nullptr;
};

} // namespace sonavirex::video
