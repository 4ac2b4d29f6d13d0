#include "file_handle.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace sonavirex {

namespace {

// Linux moves at most about 2 GiB per call; smaller steps keep every count
// far from ssize_t limits.
constexpr size_t kMaxBytesPerCall = size_t{1} << 30;

} // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int64_t FileHandle::read(void* buffer, size_t bytes) {
    if (!valid()) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd_, out + done, std::min(bytes - done, kMaxBytesPerCall));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t FileHandle::write(const void* data, size_t bytes) {
    if (!valid()) {
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd_, in + done, std::min(bytes - done, kMaxBytesPerCall));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break; // no progress and no error: do not spin
        } else if (errno != EINTR) {
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t FileHandle::seek(int64_t offset, SeekOrigin origin) {
    if (!valid()) {
        return -1;
    }
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    return ::lseek(fd_, offset, whence);
}

bool FileHandle::setEndOfFile() {
    if (!valid()) {
        return false;
    }
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) {
        return false;
    }
    int result;
    do {
        result = ::ftruncate(fd_, position);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FileHandle::sync() {
    if (!valid()) {
        return false;
    }
    int result;
    do {
        result = ::fsync(fd_);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FileHandle::close() {
    if (!valid()) {
        return false;
    }
    // Never retried: on Linux the descriptor is gone even when close reports
    // EINTR, and a retry could close a descriptor another thread just got.
    const int result = ::close(release());
    return result == 0 || errno == EINTR;
}

} // namespace sonavirex
