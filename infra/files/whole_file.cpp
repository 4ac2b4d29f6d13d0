#include "whole_file.h"

#include "infra/files/atomic_file_writer.h"

namespace sonavirex {

WholeFileResult writeWholeFile(std::string_view path, const void* data, size_t bytes) {
    AtomicFileWriter writer;
    if (!writer.begin(path)) {
        return WholeFileResult::CannotCreate;
    }
    writer.write(data, bytes); // a failed write makes the commit fail and log it
    if (!writer.commit()) {
        return WholeFileResult::ShortWrite;
    }
    return WholeFileResult::Written;
}

bool writeWholeFileOk(std::string_view path, const void* data, size_t bytes) {
    return writeWholeFile(path, data, bytes) == WholeFileResult::Written;
}

} // namespace sonavirex
