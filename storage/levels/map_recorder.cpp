/*
 * Writes the level track file. open resets all state, allocates a ring, creates the file and
 * writes the header. push stores levels in the ring and flushes once half the capacity is pending.
 * flush writes the pending span in at most two pieces, first up to the ring's end and then from
 * its start. close flushes, writes a footer with the maximum, count and array id, and releases the
 * ring. setError keeps the first error code so a later failure never masks the cause.
 */
#include "storage/levels/map_recorder.h"

#include "infra/files/file_presence.h"
#include "infra/files/open_file.h"
#include "infra/log/diagnostic_log.h"
#include "storage/levels/level_track_format.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace sonavirex::storage {
namespace {

// Copies the value in the host's byte order.
void putU32(uint8_t* bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

} // namespace

void CMapRecorder::setError(int code) {
    if (error_ == 0) {
        error_ = code;
    }
}

bool CMapRecorder::open(const std::string& path, uint32_t blockLength, uint32_t sampleRate,
                        uint32_t micArrayId, size_t capacity) {
    // Closing first means a reopen finishes the previous file with its footer before the state is
    // reset.
    close();
    error_ = 0;
    created_ = false;
    path_ = path;
    block_length_ = blockLength;
    sample_rate_ = sampleRate;
    mic_array_id_ = micArrayId;
    count_ = 0;
    maximum_ = 0.0f;
    write_ = 0;
    read_ = 0;
    // A capacity of at least 2 keeps the threshold at 1 or more. The default of 8192 gives a
    // threshold of 4096.
    capacity = std::max<size_t>(capacity, 2);
    threshold_ = capacity / 2;
    log("Open (%s)\n", path.c_str());
    // The extra slot exists because write_ == read_ means empty, so a ring of capacity + 1 slots
    // can hold capacity pending levels.
    if (!ring_.allocate(capacity + 1)) {
        setError(6);
        return false;
    }
    file_ = openFile(path, kOpenCreate);
    if (!file_) {
        setError(1);
        return false;
    }
    struct stat info {};
    // A created file must be a regular file, so closeAndDelete never removes a device or other
    // special path.
    created_ = ::fstat(file_.fd(), &info) == 0 && S_ISREG(info.st_mode);
    log("WriteHeader (%s)\n", path.c_str());
    uint8_t header[kLevelHeaderBytes] = {};
    putU32(header, 0, kLevelMagic);
    putU32(header, 4, kLevelHeaderBytes);
    putU32(header, 8, blockLength);
    putU32(header, 12, sampleRate);
    if (file_.write(header, sizeof header) != static_cast<int64_t>(sizeof header)) {
        setError(4);
        return false;
    }
    return true;
}

void CMapRecorder::push(float level) {
    // An empty ring means the recorder was never opened or has already closed, and the level is
    // dropped.
    if (ring_.empty()) {
        return;
    }
    const size_t size = ring_.size();
    ring_[write_] = level;
    write_ = (write_ + 1) % size;
    maximum_ = std::max(maximum_, level);
    // The pending count wraps around the ring. For example, with size 8193, read_ 8000 and write_
    // 3, the count is (3 + 8193 - 8000) % 8193 = 196.
    if ((write_ + size - read_) % size >= threshold_) {
        flush();
    }
}

void CMapRecorder::flush() {
    if (ring_.empty()) {
        return;
    }
    const size_t size = ring_.size();
    const size_t pending = (write_ + size - read_) % size;
    if (pending == 0) {
        return;
    }
    // The first piece runs from read_ to the ring's end, and the rest starts at index 0. For
    // example, with size 10, read_ 8 and pending 5, slots 8 and 9 are written, then slots 0 to 2.
    const size_t first = std::min(pending, size - read_);
    size_t written_values = 0;
    bool failed = !file_;
    for (const auto& [from, values] :
         {std::pair{read_, first}, std::pair{size_t{0}, pending - first}}) {
        if (values == 0 || failed) {
            continue;
        }
        const int64_t bytes = file_.write(ring_.data() + from, values * sizeof(float));
        if (bytes != static_cast<int64_t>(values * sizeof(float))) {
            failed = true;
            // A short write counts only the whole floats that reached the file.
            written_values += bytes > 0 ? static_cast<size_t>(bytes) / sizeof(float) : 0;
        } else {
            written_values += values;
        }
    }
    if (failed) {
        setError(3);
    }
    // read_ moves to write_ even after a failed write, so unwritten levels are dropped rather than
    // retried, and count_ counts only written ones.
    read_ = write_;
    count_ += static_cast<uint32_t>(written_values);
    log("FlushFifo (%s) %i items\n", path_.c_str(), static_cast<int>(count_));
}

bool CMapRecorder::close() {
    // A recorder that is already closed only reports whether an error was set, which makes a
    // repeated close or the destructor harmless.
    if (!file_) {
        return error_ == 0;
    }
    flush();
    log("WriteFooter (%s)\n", path_.c_str());
    uint8_t footer[kLevelFooterBytes] = {};
    putU32(footer, 0, kLevelFooterMagic);
    // The maximum is stored as the raw bytes of the float.
    std::memcpy(footer + 4, &maximum_, sizeof maximum_);
    putU32(footer, 8, count_);
    putU32(footer, 12, mic_array_id_);
    if (file_.write(footer, sizeof footer) != static_cast<int64_t>(sizeof footer)) {
        setError(5);
    }
    if (!file_.close()) {
        setError(2);
    }
    log("Close (%s) %i items\n", path_.c_str(), static_cast<int>(count_));
    // Releasing the ring makes any later push return at once.
    ring_.reset();
    return error_ == 0;
}

void CMapRecorder::closeAndDelete() {
    if (!close() && created_) {
        removeFile(path_);
    }
}

} // namespace sonavirex::storage
