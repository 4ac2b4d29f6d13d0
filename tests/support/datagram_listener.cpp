/*
 * Binds an AF_UNIX datagram socket at a path so a test can read what is sent there; LogCapture
 * puts one at the diagnostic log's socket path. receiveAll drains the queue without waiting, and
 * waitForText appends to collected_, which keeps everything across calls, polling until the needle
 * appears or time runs out.
 */
#include "datagram_listener.h"

#include "infra/log/diagnostic_log.h"
#include "platform/folders.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sonavirex::test {

DatagramListener::DatagramListener(const std::string& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps a terminating zero only if the path is shorter than sun_path;
    // otherwise fd_ stays -1 and ok() is false.
    if (path.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DatagramListener::~DatagramListener() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

std::vector<std::string> DatagramListener::receiveAll() {
    std::vector<std::string> datagrams;
    char buffer[65536];
    while (fd_ >= 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            break;
        }
        datagrams.emplace_back(buffer, static_cast<size_t>(n));
    }
    return datagrams;
}

std::string DatagramListener::waitForText(std::string_view needle,
                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& datagram : receiveAll()) {
            collected_ += datagram;
        }
        // An empty needle never matches, so text() drains once and stops at its zero time-out.
        if (!needle.empty() && collected_.find(needle) != std::string::npos) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0) {
            break;
        }
        pollfd waiting{fd_, POLLIN, 0};
        ::poll(&waiting, 1, static_cast<int>(left.count()));
    }
    return collected_;
}

LogCapture::LogCapture() : listener_(diagnosticLog().socketPath()) {
    diagnosticLog().clearBackoff();
}

} // namespace sonavirex::test
