/*
 * Rewrites a container with its members packed back to back, dropping the space that earlier
 * appends left behind. compactContainer takes the update lock and plans the packed table from the
 * validated trailer. It then copies each member with its padding into a ".compact" file and writes
 * and syncs a new trailer. Finally it reopens that file and compares every member's bytes with the
 * original before renaming it over the container.
 */
#include "storage/container/container_compaction.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sonavirex::storage {
namespace {

constexpr size_t kChunk = 65536;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Reports whether ::close succeeded, so a write error that surfaces only at close still fails
    // the compaction.
    bool close() {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Reads exactly bytes from offset and retries on EINTR; an error or an early end of file (0 bytes
// read) returns false, so a member running past the file's end fails the copy.
bool readAll(int fd, uint64_t offset, uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, data, bytes, off_t(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        offset += uint64_t(got);
        bytes -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, uint64_t offset, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t put = ::pwrite(fd, data, bytes, off_t(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        offset += uint64_t(put);
        bytes -= size_t(put);
    }
    return true;
}

// Syncs the folder holding path, or "." when path has no folder part, so that a rename inside it
// reaches the disk and not only the file's data.
bool syncFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).has_parent_path()
                                             ? std::filesystem::path(path).parent_path()
                                             : std::filesystem::path(".");
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

CompactionResult fail(CompactionResult result, const std::string& why) {
    result.why = why;
    log("Compact: %s\n", why.c_str());
    return result;
}

} // namespace

CompactionResult compactContainer(const std::string& path, const ContainerProgress& progress) {
    CompactionResult result;
    Descriptor source(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!source.valid()) {
        return fail(result, "'" + path + "' cannot be opened: " + std::strerror(errno));
    }
    // The lock an update takes: no update runs while the copy is made.
    if (::flock(source.get(), LOCK_EX | LOCK_NB) != 0) {
        log("Share violation error '%s'\n", path.c_str());
        return fail(result, "'" + path + "' is in use");
    }
    // The validated trailer may be an earlier one found behind an unfinished update, so only the
    // members it lists are copied and any bytes after it are dropped.
    CProjectContainer old;
    if (!old.open(path)) {
        return fail(result, "'" + path + "' is not a valid container");
    }
    struct stat st {};
    ::fstat(source.get(), &st);
    result.before = uint64_t(st.st_size);
    const ContainerTrailer& from = old.trailer();
    ContainerTrailer to;
    // Each new offset is the sum of the earlier allocations, which are multiples of 4096, so
    // members stay aligned. Example: allocations 8192 and 4096 give offsets 0 and 8192 and a file
    // of 12288 + 1064 = 13352 bytes.
    uint64_t position = 0;
    for (uint32_t i = 0; i < from.count; ++i) {
        to.entries[i] = from.entries[i];
        to.entries[i].offset = position;
        position += from.entries[i].allocated;
    }
    to.count = from.count;
    to.file_length = position + kContainerTrailerBytes;
    result.after = to.file_length;
    // When the packed layout is not smaller, the file is left untouched and reported as unchanged.
    if (result.after >= result.before) {
        result.ok = true; // nothing to reclaim
        result.after = result.before;
        return result;
    }
    const std::string temporary = path + ".compact";
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) {
        return fail(result, "'" + temporary + "' cannot be created: " + std::strerror(errno));
    }
    std::vector<uint8_t> chunk(kChunk);
    const uint64_t total = std::max<uint64_t>(position, 1);
    bool ok = true;
    for (uint32_t i = 0; ok && i < from.count; ++i) {
        const ContainerEntry& e = from.entries[i];
        // The member and its zero padding, as they were.
        for (uint64_t done = 0; ok && done < e.allocated;) {
            const size_t n = size_t(std::min<uint64_t>(kChunk, e.allocated - done));
            // The percentage is measured at the new offsets over all allocated bytes; a false
            // return from the callback cancels and records "cancelled".
            if (progress && !progress(int((to.entries[i].offset + done) * 100 / total))) {
                ok = false;
                result.why = "cancelled";
                break;
            }
            // A chunk wholly inside the data is read directly; a chunk reaching the padding is
            // zeroed first and only its data part is read. Example: length 5000, allocated 8192
            // gives one chunk of 8192 with 5000 bytes read and 3192 left zero.
            if (done + n <= e.length) {
                ok = readAll(source.get(), e.offset + done, chunk.data(), n);
            } else {
                std::fill(chunk.begin(), chunk.end(), uint8_t(0));
                const uint64_t data = done < e.length ? e.length - done : 0;
                ok = readAll(source.get(), e.offset + done, chunk.data(), size_t(data));
            }
            ok = ok && writeAll(out.get(), to.entries[i].offset + done, chunk.data(), n);
            done += n;
        }
    }
    to.write_time_ms = static_cast<uint32_t>(platform::steadyTicks() / 10000);
    const TrailerBytes trailer = encodeTrailer(to);
    ok = ok && writeAll(out.get(), position, trailer.data(), trailer.size()) &&
         ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    // Checked before it takes the name: the same members, byte for byte.
    CProjectContainer check;
    // The reopened copy must pass the full trailer check, have exactly the planned length and list
    // the same number of members.
    ok = ok && check.open(temporary) && check.length() == result.after &&
         check.trailer().count == from.count;
    for (uint32_t i = 0; ok && i < from.count; ++i) {
        const ContainerEntry& a = from.entries[i];
        const ContainerEntry& b = check.trailer().entries[i];
        // ok is true at the start of each iteration, so this begins the member's check; only data
        // bytes are compared, never padding.
        ok = a.length == b.length && a.type == b.type;
        Descriptor copy(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<uint8_t> x(kChunk);
        for (uint64_t done = 0; ok && done < a.length;) {
            const size_t n = size_t(std::min<uint64_t>(kChunk, a.length - done));
            ok = readAll(source.get(), a.offset + done, chunk.data(), n) &&
                 readAll(copy.get(), b.offset + done, x.data(), n) &&
                 std::memcmp(chunk.data(), x.data(), n) == 0;
            done += n;
        }
    }
    // rename() replaces atomically: the name holds the old or the new file.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        // Any failure, a failed rename included, removes the copy, so the container keeps its old
        // contents; the lock ends when source closes.
        return fail(result, result.why.empty()
                                ? "the compacted copy could not be made (see the log)"
                                : result.why);
    }
    syncFolder(path);
    log("Compact '%s': %llu -> %llu bytes\n", path.c_str(),
        static_cast<unsigned long long>(result.before),
        static_cast<unsigned long long>(result.after));
    result.ok = true;
    return result;
}

} // namespace sonavirex::storage
