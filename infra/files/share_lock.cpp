#include "share_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>

namespace sonavirex {

namespace {

// Far beyond any real data, so that locks a later layer might take on data
// ranges never meet it (locks beyond the end of a file are allowed).
constexpr off_t kWriterByte = std::numeric_limits<off_t>::max() - 1;

int takeFlock(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

struct flock writerByteLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriterByte;
    lock.l_len = 1;
    lock.l_pid = 0; // must be 0 for OFD locks
    return lock;
}

// F_OFD_SETLK reports a conflict as EAGAIN or EACCES depending on the kernel
// path; both mean "someone else holds it".
int normaliseConflict(int error) {
    return error == EACCES ? EWOULDBLOCK : error;
}

} // namespace

int takeShareLock(int fd, ShareRole role) {
    const int error = takeFlock(fd, role == ShareRole::Exclusive ? LOCK_EX : LOCK_SH);
    if (error != 0 || role != ShareRole::Writer) {
        return error;
    }
    struct flock lock = writerByteLock(F_WRLCK);
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return 0;
    }
    const int lock_error = normaliseConflict(errno);
    ::flock(fd, LOCK_UN); // all or nothing
    return lock_error;
}

int takeReplaceGuard(int fd) {
    const int error = takeFlock(fd, LOCK_SH);
    if (error != 0) {
        return error;
    }
    // A query needs no particular access mode, unlike setting the lock.
    struct flock probe = writerByteLock(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        return errno;
    }
    return probe.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

} // namespace sonavirex
