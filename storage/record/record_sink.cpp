/*
 * Creates the record file through the file layer, notes whether it is a regular file, and forwards
 * writes, seeks and close to the handle; discard closes and deletes only a regular file.
 */
#include "storage/record/record_sink.h"

#include "infra/files/file_presence.h"
#include "infra/files/open_file.h"
#include "infra/log/diagnostic_log.h"

#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace sonavirex::storage {

FileRecordSink::FileRecordSink(FileHandle file, std::string path, bool regular)
    : file_(std::move(file)), path_(std::move(path)), regular_(regular) {}

std::unique_ptr<FileRecordSink> FileRecordSink::create(const std::string& path) {
    OpenResult opened = tryOpenFile(path, kOpenCreate);
    if (!opened.handle) {
        const int error = opened.error;
        log("OpenWrite(%s): %X: %s\n", path.c_str(), static_cast<unsigned>(error),
            std::strerror(error));
        return nullptr;
    }
    struct stat info {};
    // A failed fstat counts as not regular, so discard then leaves the path alone.
    const bool regular = ::fstat(opened.handle.fd(), &info) == 0 && S_ISREG(info.st_mode);
    return std::unique_ptr<FileRecordSink>(
        new FileRecordSink(std::move(opened.handle), path, regular));
}

bool FileRecordSink::seek(uint64_t offset) {
    // Offsets above the largest int64 are refused before the signed cast; success means the handle
    // landed exactly at the offset.
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return false;
    }
    return file_.seek(static_cast<int64_t>(offset)) == static_cast<int64_t>(offset);
}

void FileRecordSink::discard() {
    file_.close();
    if (regular_) {
        removeFile(path_);
    }
}

} // namespace sonavirex::storage
