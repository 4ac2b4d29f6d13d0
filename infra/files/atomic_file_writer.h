#pragma once

#include "infra/files/file_handle.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavirex {

// Replaces a file so that a crash or a full disk leaves either the old or the
// new contents, never a mix: the data goes to a temporary file in the same
// folder, which is synced and then renamed over the target, and the folder is
// synced so the rename itself survives a power cut.
//
//   AtomicFileWriter writer;
//   if (writer.begin(path) && writer.write(text)) ok = writer.commit();
//
// A replaced file keeps its permission bits (and, where allowed, its owner);
// a symbolic link is followed, so the file it points to is replaced and the
// link stays. A file that another opener holds for writing or without
// sharing (see share_lock.h) is not replaced. Anything not committed is
// removed: abort(), a failed write or commit, or the destructor.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { abort(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file. False, with "Can't create file '%s'" in
    // the log, when the path is refused, its folder is missing or not
    // writable, or the target is in use.
    bool begin(std::string_view path);

    // False once any write has failed; the commit will then fail too.
    bool write(const void* data, size_t bytes);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

    // True when the target holds exactly what was written. On failure the
    // target is untouched and the reason is logged.
    bool commit();

    void abort();

    bool active() const { return file_.valid(); }
    // The file that commit replaces (symbolic links resolved).
    const std::string& targetPath() const { return target_; }

private:
    bool fail(const char* what, int error);

    std::string target_;
    std::string folder_;
    std::string temporary_;
    FileHandle file_;
    // A read-only descriptor of the file being replaced, holding its shared
    // lock until the rename so nobody takes it exclusively meanwhile.
    FileHandle old_file_;
    int write_error_ = 0;
};

} // namespace sonavirex
