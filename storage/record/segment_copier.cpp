/*
 * Copies chosen time ranges of an open record into a new record file. copySegments logs the export
 * and passes an open source to copy. copy opens the source path a second time, refuses a
 * destination that is the same file, writes the source header through an AtomicFileWriter, then
 * streams each segment in chunks of kChunkBytes. byteAt turns each segment's start and end times
 * into stream offsets on the frame grid. readAt pulls exact byte ranges with pread, shifted by the
 * stream's offset inside its file. copy never calls the source's read or setPosition, so a reader
 * using the same RecordStream keeps its position.
 */
#include "storage/record/segment_copier.h"

#include "infra/files/atomic_file_writer.h"
#include "infra/files/open_file.h"
#include "infra/files/path_routines.h"
#include "infra/log/diagnostic_log.h"
#include "platform/aligned_memory.h"
#include "storage/record/record_errors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex::storage {
namespace {

constexpr size_t kChunkBytes = 262144;
constexpr int64_t kProgressInterval = 2'500'000; // 0.25 s

// Reads exactly bytes at offset: 0, or the copy result of the failure.
int readAt(int fd, uint8_t* buffer, size_t bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes) {
        // pread takes an explicit offset and leaves the shared file position alone. A signal
        // interruption (EINTR) retries the same range, and a return of 0 means the file ended
        // before all bytes came, which is reported as a short read.
        const ssize_t got =
            ::pread(fd, buffer + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return kCopyReadFailed;
        }
        if (got == 0) {
            return kCopyShortRead;
        }
        done += static_cast<size_t>(got);
    }
    return kCopyOk;
}

bool sameFile(int fd, const std::string& path) {
    struct stat source {};
    struct stat target {};
    return ::fstat(fd, &source) == 0 && ::stat(path.c_str(), &target) == 0 &&
           source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

// Stream byte offset of a time, on the frame grid and inside the stream.
uint64_t byteAt(double t_s, const RecordStream& source) {
    // For example, at 48000 Hz a time of 1.5 s is frame 72000; with only 50000 whole frames it
    // clips to 50000, and negative times clip to frame 0.
    const double frame = std::floor(t_s * source.sampleRate());
    const uint64_t frames = source.frameCount();
    const uint64_t clipped =
        frame >= double(frames) ? frames : static_cast<uint64_t>(std::max(frame, 0.0));
    return kRecordHeaderBytes + clipped * source.frameBytes();
}

int copy(const RecordStream& source, std::span<const RecordSegment> segments,
         const std::string& destination, const CopyProgress& progress,
         const platform::TickSource& clock) {
    platform::AlignedArray<uint8_t> buffer;
    if (!buffer.allocate(kChunkBytes + 16)) {
        return kCopyReadFailed;
    }
    const FileHandle file = openFile(source.path(), kOpenRead | kOpenSequential);
    if (!file) {
        return kCopySourceOpenFailed;
    }
    // This runs before out.begin, so a destination that is the source (same device and inode) is
    // never opened for writing; a destination that does not exist yet fails the stat and passes.
    if (sameFile(file.fd(), destination)) {
        log("Export Audio: '%s' is the record being copied\n", destination.c_str());
        return kCopyCreateFailed;
    }
    AtomicFileWriter out;
    if (!out.begin(destination)) {
        return kCopyCreateFailed;
    }
    const uint64_t base = source.streamOffset();
    // The header is read at base, the stream's start inside its file, so a record inside a
    // container still yields a file with its own header at byte 0.
    if (const int failed = readAt(file.fd(), buffer.data(), kRecordHeaderBytes, base)) {
        return failed;
    }
    if (!out.write(buffer.data(), kRecordHeaderBytes)) {
        return kCopyHeaderWriteFailed;
    }
    const size_t count = segments.size();
    int64_t last_report = clock.nowTicks();
    for (size_t i = 0; i < count; ++i) {
        const double t0 = segments[i].start_ms / 1000.0;
        // The end is summed in double because start_ms + length_ms in uint32_t could wrap.
        const double t1 = (double(segments[i].start_ms) + segments[i].length_ms) / 1000.0;
        log("  Segment[%i] %.3fs ... %.3fs (%.3fs)\n", static_cast<int>(i + 1), t0, t1, t1 - t0);
        const uint64_t from = byteAt(t0, source);
        const uint64_t to = std::max(from, byteAt(t1, source));
        // With 4 segments, the second starts at 25 percent; halfway through it reports 25 + 12 =
        // 37.
        const int first_percent = static_cast<int>(i * 100 / count);
        if (progress && !progress(first_percent)) {
            return kCopyCancelled;
        }
        for (uint64_t at = from; at < to;) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, to - at));
            if (const int failed = readAt(file.fd(), buffer.data(), chunk, base + at)) {
                return failed;
            }
            if (!out.write(buffer.data(), chunk)) {
                return kCopyWriteFailed;
            }
            at += chunk;
            const int64_t now = clock.nowTicks();
            if (progress && now - last_report >= kProgressInterval) {
                last_report = now;
                // Here to - from is above 0, since the loop only runs while at < to.
                const double within = double(at - from) / double(to - from);
                if (!progress(first_percent + static_cast<int>(within * 100.0 / count))) {
                    return kCopyCancelled;
                }
            }
        }
    }
    if (progress) {
        progress(100);
    }
    // Every earlier return skips commit().
    return out.commit() ? kCopyOk : kCopyWriteFailed;
}

} // namespace

int copySegments(const RecordStream& source, std::span<const RecordSegment> segments,
                 const std::string& destination, const CopyProgress& progress,
                 const platform::TickSource& clock) {
    std::string extension;
    const size_t dot = fileExtension(destination, extension);
    const std::string stem = destination.substr(0, dot);
    log("Export Audio %s%s\n", stem.c_str(), extension.c_str());
    const int result = source.isOpen() ? copy(source, segments, destination, progress, clock)
                                       : kCopySourceOpenFailed;
    log("Err=%i\n", result);
    return result;
}

} // namespace sonavirex::storage
