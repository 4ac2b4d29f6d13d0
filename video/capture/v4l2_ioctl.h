#pragma once

// ioctl on a V4L2 device, repeated when a signal interrupts it.

#include <cerrno>
#include <sys/ioctl.h>

namespace sonavirex::video {

inline int ioctlRetry(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace sonavirex::video
