#include "open_file.h"

#include "infra/files/prepared_path.h"
#include "infra/files/share_lock.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex {

namespace {

struct OpenRequest {
    int flags;
    ShareRole role;
    bool truncate;
    bool sequential;
};

OpenResult failed(OpenFailure failure, int error) {
    OpenResult result;
    result.failure = failure;
    result.error = error;
    return result;
}

OpenResult openPrepared(const std::string& path, const OpenRequest& request) {
    // O_NONBLOCK only for the open itself: a FIFO without a writer would
    // otherwise block here. It is cleared again below.
    const int flags = request.flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return failed(errno == ENOENT ? OpenFailure::NotFound : OpenFailure::Other, errno);
    }
    OpenResult result;
    result.handle = FileHandle(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return failed(OpenFailure::Other, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return failed(OpenFailure::Other, EISDIR);
    }
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        return failed(OpenFailure::Other, errno);
    }
    if (const int lock_error = takeShareLock(fd, request.role); lock_error != 0) {
        return failed(lock_error == EWOULDBLOCK ? OpenFailure::Locked : OpenFailure::Other,
                      lock_error);
    }
    // Only now that nobody else may use the file.
    if (request.truncate && S_ISREG(info.st_mode)) {
        int truncated;
        do {
            truncated = ::ftruncate(fd, 0);
        } while (truncated != 0 && errno == EINTR);
        if (truncated != 0) {
            return failed(OpenFailure::Other, errno);
        }
    }
    if (request.sequential) {
        // Only a read-ahead hint: a failure changes nothing that matters.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return result;
}

OpenResult openChecked(std::string_view path, const OpenRequest& request) {
    const std::optional<std::string> prepared = preparePathOrLog(path);
    if (!prepared) {
        return failed(OpenFailure::Refused, EINVAL);
    }
    return openPrepared(*prepared, request);
}

} // namespace

OpenResult tryOpenFile(std::string_view path, unsigned mode) {
    OpenRequest request{};
    request.sequential = (mode & kOpenSequential) != 0;
    if ((mode & kOpenCreate) != 0) {
        // A symbolic link in the name's place is refused (ELOOP): a file we
        // create and empty stays in its folder, never one the link names
        // elsewhere (a link planted in a shared record folder, say).
        request.flags = O_RDWR | O_CREAT | O_NOFOLLOW;
        request.role = ShareRole::Exclusive;
        request.truncate = true;
    } else {
        switch (mode & kOpenAccessMask) {
        case kOpenRead:
            request.flags = O_RDONLY;
            request.role = ShareRole::Reader;
            break;
        case kOpenWrite:
            request.flags = O_WRONLY;
            request.role = ShareRole::Writer;
            break;
        case kOpenReadWrite:
            request.flags = O_RDWR;
            request.role = ShareRole::Writer;
            break;
        default:
            log("Invalid attibutes '%s'\r\n", std::string(path).c_str());
            return failed(OpenFailure::Refused, EINVAL);
        }
        if ((mode & kOpenNoSharing) != 0) {
            request.role = ShareRole::Exclusive;
        }
    }
    return openChecked(path, request);
}

FileHandle openFile(std::string_view path, unsigned mode) {
    return std::move(tryOpenFile(path, mode).handle);
}

OpenResult tryCreateNewFile(std::string_view path, unsigned mode) {
    OpenRequest request{};
    request.flags = O_RDWR | O_CREAT | O_EXCL;
    request.role = ShareRole::Exclusive;
    request.sequential = (mode & kOpenSequential) != 0;
    return openChecked(path, request);
}

} // namespace sonavirex
