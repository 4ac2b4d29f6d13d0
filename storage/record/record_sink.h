#pragma once

// Where the record writer's bytes go: the record file, or in tests a sink
// that fails or stalls on purpose.

#include "infra/files/file_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sonavirex::storage {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Bytes written (all of them unless the device is full or failing), or
    // -1 when nothing could be written.
    virtual int64_t write(const void* data, size_t bytes) = 0;
    // Moves the write position to offset from the start.
    virtual bool seek(uint64_t offset) = 0;
    virtual bool close() = 0;
    // Removes what was created (only a regular file this sink created).
    virtual void discard() {}
};

// A record file, created (or emptied) for writing with no sharing.
class FileRecordSink final : public RecordSink {
public:
    // Null when the file cannot be created; logs "OpenWrite(%s): %X: %s".
    static std::unique_ptr<FileRecordSink> create(const std::string& path);

    int64_t write(const void* data, size_t bytes) override { return file_.write(data, bytes); }
    bool seek(uint64_t offset) override;
    bool close() override { return file_.close(); }
    void discard() override;

private:
    FileRecordSink(FileHandle file, std::string path, bool regular);

    FileHandle file_;
    std::string path_;
    bool regular_ = false; // a device such as /dev/full is never removed
};

} // namespace sonavirex::storage
