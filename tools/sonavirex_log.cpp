// sonavirex-log: the listener of the diagnostic log. Binds the log socket and
// prints every datagram as it arrives, until interrupted.
#include "infra/log/diagnostic_log.h"
#include "platform/folders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Set by the signal handler and read by the receive loop; volatile sig_atomic_t is the type a
// handler may write and the loop may read.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

// Exit status 0 when help was asked for (printed on stdout), 2 for a bad argument (printed on
// stderr).
int usage(FILE* out) {
    std::fprintf(out, "usage: sonavirex-log [--socket PATH]\n"
                      "Prints the Sonavirex diagnostic log. Default socket: "
                      "$XDG_RUNTIME_DIR/Mevrask (SONAVIREX_RUNTIME_DIR overrides).\n");
    return out == stdout ? 0 : 2;
}

// The path must be non-empty and shorter than sun_path, so the zeroed tail keeps a terminating
// null; a path of exactly sizeof sun_path bytes is refused.
bool fillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A socket file left behind by a listener that died refuses connections.
bool isStale(const sockaddr_un& address) {
    // If no probe socket can be made the file counts as not stale, and the original bind error
    // stands.
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    // Only ECONNREFUSED counts as stale; a successful connect means a listener is bound there, and
    // any other error leaves the file alone.
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --socket takes the next argument; a trailing --socket with no value falls through to the
        // usage error.
        if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            return usage(stdout);
        } else {
            return usage(stderr);
        }
    }
    // Without --socket the socket goes into the process's runtime folder, which ensureFolder is
    // given mode 0700 for; a failure there ends the program with status 1.
    if (path.empty()) {
        const std::string runtime = sonavirex::platform::processFolders().runtime;
        if (!sonavirex::platform::ensureFolder(runtime, 0700)) {
            std::fprintf(stderr, "sonavirex-log: cannot create folder '%s'\n", runtime.c_str());
            return 1;
        }
        path = runtime + "/" + sonavirex::DiagnosticLog::kSocketName;
    }

    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        std::fprintf(stderr, "sonavirex-log: socket path too long: %s\n", path.c_str());
        return 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("sonavirex-log: socket");
        return 1;
    }
    // On EADDRINUSE the old file is unlinked and bound again only when the probe finds it stale; a
    // live listener keeps its file and this program exits with 1.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE || !isStale(address) || ::unlink(path.c_str()) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "sonavirex-log: cannot listen on %s: %s\n", path.c_str(),
                         errno == EADDRINUSE ? "another listener runs" : std::strerror(errno));
            ::close(fd);
            return 1;
        }
    }
    // Room for bursts, so that a busy program drops as little as possible.
    const int receive_buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);

    // SIGINT and SIGTERM only set the stop flag, so the loop ends normally and the socket file is
    // unlinked instead of being left behind.
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    std::fprintf(stderr, "sonavirex-log: listening on %s\n", path.c_str());
    // recv truncates a datagram longer than this buffer to 65536 bytes.
    char buffer[65536];
    while (g_stop == 0) {
        pollfd waiting{fd, POLLIN, 0};
        // The 250 ms time-out bounds how long a stop request waits when no datagram arrives.
        const int ready = ::poll(&waiting, 1, 250);
        if (ready <= 0) {
            continue; // time-out or a signal: look at the stop flag
        }
        // MSG_DONTWAIT keeps recv from blocking if nothing is left after poll; errors and empty
        // datagrams are skipped.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Each datagram is written as received, with no separator added, and flushed so that a
            // reader on a pipe sees it at once.
            std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
            std::fflush(stdout);
        }
    }
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
}
