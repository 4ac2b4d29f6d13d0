/*
 * Lets a later start of the program pass its files to the instance already running, over a local
 * seqpacket socket. The running instance's HandOverServer accepts connections on its own thread
 * and serves only peers of the same effective user. It turns each "restore" and "open\n<path>"
 * message into entries of a HandOverQueue, answering "done" with "ok" and the number of paths
 * taken. The queue is shared with the window thread under its mutex and calls the wake callback
 * after each push. handOverToRunningInstance is the client side: it connects with retries, sends
 * restore, the paths and done, then checks the count in the answer.
 */
#include "hand_over.h"

#include "infra/files/file_handle.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace sonavirex {

namespace {

// Large enough for an "open\n" message carrying a path of PATH_MAX bytes.
constexpr size_t kMaxMessageBytes = PATH_MAX + 16;
constexpr size_t kMaxPathsPerConnection = 256;
constexpr int kPollIntervalMs = 100;
constexpr int kMessageTimeoutMs = 2000;
// A second instance that starts while the first is still starting tries again.
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
constexpr std::string_view kOpenPrefix = "open\n";

bool makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path has to fit with its terminating NUL, so a length equal to sun_path's size is
    // already rejected.
    if (path.size() >= sizeof address.sun_path) {
        log("Hand-over socket path too long: '%s'\r\n", path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sendMessage(int fd, std::string_view message) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE; a short send also
    // counts as failure.
    return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(message.size());
}

// One message, waiting at most timeout_ms; false on time-out, end or error.
bool receiveMessage(int fd, std::string& message, int timeout_ms) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) {
        return false;
    }
    message.resize(kMaxMessageBytes);
    // With MSG_TRUNC recv returns the packet's real length, so a packet over kMaxMessageBytes is
    // rejected instead of being read cut.
    const ssize_t got = ::recv(fd, message.data(), message.size(), MSG_TRUNC);
    if (got <= 0 || static_cast<size_t>(got) > kMaxMessageBytes) {
        return false;
    }
    message.resize(static_cast<size_t>(got));
    return true;
}

} // namespace

void HandOverQueue::pushPath(std::string path) {
    {
        std::lock_guard lock(mutex_);
        paths_.push_back(std::move(path));
    }
    // Called after the lock is released.
    wake();
}

void HandOverQueue::pushRestore() {
    {
        std::lock_guard lock(mutex_);
        restore_ = true;
    }
    wake();
}

std::vector<std::string> HandOverQueue::takePaths() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths(std::make_move_iterator(paths_.begin()),
                                   std::make_move_iterator(paths_.end()));
    paths_.clear();
    return paths;
}

bool HandOverQueue::takeRestore() {
    std::lock_guard lock(mutex_);
    // Reports and clears the flag, so several restores before one take are seen once.
    return std::exchange(restore_, false);
}

void HandOverQueue::setWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void HandOverQueue::wake() {
    // The callback is copied under the lock and run outside it, so it may call back into the
    // queue.
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake) {
        wake();
    }
}

bool HandOverServer::start(const std::string& socket_path, HandOverQueue& queue) {
    // Restarting first shuts down any earlier server.
    stop();
    sockaddr_un address{};
    if (!makeAddress(socket_path, address)) {
        return false;
    }
    // Non-blocking, so accept4 cannot block the serving thread when a connection reported by poll
    // is gone.
    listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        log("Hand-over socket: %s\r\n", std::strerror(errno));
        return false;
    }
    ::unlink(socket_path.c_str()); // left by an instance that crashed
    // bind fails on an existing path, hence the unlink before it.
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        log("Hand-over socket '%s': %s\r\n", socket_path.c_str(), std::strerror(errno));
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    socket_path_ = socket_path;
    queue_ = &queue;
    stop_ = false;
    // On failure the socket is closed and its path removed, so no listener is left without a
    // thread.
    if (!thread_.start({"SX hand-over", platform::ThreadRole::Normal, {}, {}},
                       [this] { serve(); })) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(socket_path_.c_str());
        return false;
    }
    return true;
}

void HandOverServer::stop() {
    stop_ = true;
    // Joined before the socket is closed, so serve never uses a closed descriptor. An idle server
    // notices stop_ within one 100 ms poll; one serving a connection may take up to the 2 s
    // message time-out.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(socket_path_.c_str());
    }
}

void HandOverServer::serve() {
    while (!stop_) {
        pollfd ready{listen_fd_, POLLIN, 0};
        if (::poll(&ready, 1, kPollIntervalMs) <= 0) {
            continue;
        }
        const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // The handle closes the connection at the end of each pass, including the continue below.
        FileHandle owned(connection);
        ucred peer{};
        socklen_t length = sizeof peer;
        // Only a peer running under this process's effective user is served.
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::geteuid()) {
            log("Hand-over refused: connection from another user\r\n");
            continue;
        }
        // Connections are served one at a time on this thread.
        serveConnection(connection);
    }
}

HandOverRequest classifyHandOverMessage(std::string_view message, std::string& path) {
    // Cleared first, so every result except Open leaves path empty.
    path.clear();
    if (message == "done") {
        return HandOverRequest::Done;
    }
    if (message == "restore") {
        return HandOverRequest::Restore;
    }
    if (message.substr(0, kOpenPrefix.size()) != kOpenPrefix) {
        return HandOverRequest::Unexpected;
    }
    const std::string_view named = message.substr(kOpenPrefix.size());
    // The path must start with '/' and hold no NUL byte; "open\n" alone is NotAbsolute.
    if (named.empty() || named.front() != '/' || named.find('\0') != std::string_view::npos) {
        return HandOverRequest::NotAbsolute;
    }
    path.assign(named);
    return HandOverRequest::Open;
}

void HandOverServer::serveConnection(int connection) {
    size_t received = 0;
    std::string message;
    std::string path;
    // The loop ends without an answer when a message takes over 2 s, the peer closes or stop is
    // set; the client then sees no confirmation.
    while (!stop_ && receiveMessage(connection, message, kMessageTimeoutMs)) {
        const HandOverRequest request = classifyHandOverMessage(message, path);
        if (request == HandOverRequest::Done) {
            sendMessage(connection, "ok " + std::to_string(received));
            return;
        }
        if (request == HandOverRequest::Restore) {
            queue_->pushRestore();
            continue;
        }
        if (request == HandOverRequest::Unexpected ||
            (request == HandOverRequest::Open && received >= kMaxPathsPerConnection)) {
            log("Hand-over: unexpected message ignored\r\n");
            continue;
        }
        if (request == HandOverRequest::NotAbsolute) {
            log("Hand-over: ignored a path that is not absolute\r\n");
            continue;
        }
        log("Hand-over: \"%s\"\n", path.c_str());
        queue_->pushPath(std::move(path));
        ++received;
    }
}

bool handOverToRunningInstance(const std::string& socket_path,
                               const std::vector<std::string>& paths,
                               std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (!makeAddress(socket_path, address)) {
        return false;
    }
    // The deadline is fixed before connecting, so the wait for the answer uses what remains of the
    // timeout.
    const int64_t deadline = platform::steadyTicks() + platform::ticksFromMs(timeout.count());
    FileHandle socket;
    bool no_socket = false;
    int error = 0;
    const bool settled = platform::pollUntil(
        [&] {
            socket = FileHandle(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
            if (!socket.valid()) {
                no_socket = true;
                // A socket that cannot be created ends the polling at once; the call then returns
                // false without a log.
                return true;
            }
            if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address),
                          sizeof address) == 0) {
                error = 0;
                return true;
            }
            // The first instance takes its lock before it binds the socket:
            // until then the socket is missing or refuses, and is tried again.
            error = errno;
            // Returning false means try again after 20 ms; any other error ends the polling with
            // error set.
            return error != ENOENT && error != ECONNREFUSED && error != EAGAIN;
        },
        timeout, kConnectRetry);
    if (no_socket) {
        return false;
    }
    if (!settled || error != 0) {
        log("Can't reach the running instance at '%s': %s\r\n", socket_path.c_str(),
            std::strerror(error));
        return false;
    }
    // restore is sent first, even with no paths; after a failed send the && skips every later
    // send.
    bool ok = sendMessage(socket.fd(), "restore");
    size_t sent = 0;
    for (const std::string& path : paths) {
        // Over-long paths are skipped and not counted in sent, so the expected answer matches what
        // the server can receive.
        if (path.size() + kOpenPrefix.size() > kMaxMessageBytes) {
            log("Hand-over: path too long, not sent\r\n");
            continue;
        }
        ok = ok && sendMessage(socket.fd(), std::string(kOpenPrefix) + path);
        ++sent;
    }
    ok = ok && sendMessage(socket.fd(), "done");
    std::string answer;
    const int64_t left_ms = platform::msFromTicks(deadline - platform::steadyTicks());
    // At least the 2 s message time-out: a 5000 ms timeout with 1200 ms spent connecting waits
    // 3800 ms; with only 500 ms left it still waits 2000.
    const int wait_ms = static_cast<int>(std::max<int64_t>(left_ms, kMessageTimeoutMs));
    ok = ok && receiveMessage(socket.fd(), answer, wait_ms);
    if (!ok || answer != "ok " + std::to_string(sent)) {
        log("The running instance did not confirm the hand-over\r\n");
        return false;
    }
    // False when any path was skipped for its length, even after a confirmed hand-over.
    return sent == paths.size();
}

} // namespace sonavirex
