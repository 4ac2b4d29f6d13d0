/*
 * Starts the sonavirex-log listener as a child process on a socket path, lets a DiagnosticLog in
 * the test process write to that socket, and checks what the listener prints. ListenerProcess
 * forks and execs the tool with its standard output on a pipe. It gathers output across readUntil
 * calls. If stop() has not already ended the child with SIGTERM and reaped it, the destructor
 * kills it with SIGKILL. The first test compares the output byte for byte and checks that an
 * orderly exit removes the socket file; the second checks that a new listener takes over a socket
 * file left by a killed one.
 */
#include "infra/log/diagnostic_log.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using namespace std::chrono_literals;

// Runs sonavirex-log in a child process with its standard output on a pipe.
class ListenerProcess {
public:
    explicit ListenerProcess(const std::string& socket_path) {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the executed tool except the one duplicated onto
        // its stdout. If the pipe fails, pid_ and out_ stay -1 and the destructor does nothing.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        // In the child, _exit(127) after a failed exec ends it without running the parent's
        // destructors.
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execl(SONAVIREX_LOG_TOOL, SONAVIREX_LOG_TOOL, "--socket", socket_path.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closed its write end, so once the child exits, read returns 0 and readUntil
        // stops waiting.
        out_ = fds[0];
    }

    ~ListenerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    // Reads the listener's output until it contains the needle or 5 s pass.
    std::string readUntil(const std::string& needle,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // output_ is kept between calls, so a needle seen earlier returns at once. The 100 ms poll
        // lets the deadline be checked even when nothing arrives.
        while (output_.find(needle) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{out_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(out_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                output_.append(buffer, static_cast<size_t>(n));
            }
        }
        return output_;
    }

    // Asks the listener to stop and returns its exit code.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Resetting pid_ stops the destructor from signalling or waiting on a child that is
        // already reaped.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

bool waitForSocket(const std::string& path) {
    // 500 tries of 10 ms give the listener about 5 s to create its socket.
    for (int i = 0; i < 500; ++i) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SonavirexLog, PrintsWhatTheProgramLogsAndCleansUpOnStop) {
    test::TempFolder folder;
    const std::string socket = folder.file("Mevrask");
    ListenerProcess listener(socket);
    ASSERT_TRUE(waitForSocket(socket));

    test::ManualTickSource clock;
    DiagnosticLog log(socket, clock, false);
    const std::string long_line = std::string(1000, 'z') + "\n";
    // A formatted print, raw bytes and a second print must arrive in order and unchanged, the
    // 1000-byte line included.
    log.print("Start Sonavirex %s\r\n", "test");
    log.sendRaw(long_line.data(), long_line.size());
    log.print("End Sonavirex\r\n");

    const std::string output = listener.readUntil("End Sonavirex\r\n");
    EXPECT_EQ(output, "Start Sonavirex test\r\n" + long_line + "End Sonavirex\r\n");
    EXPECT_EQ(listener.stop(), 0);
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket file is removed at exit";
}

TEST(SonavirexLog, TakesOverASocketLeftByADeadListener) {
    test::TempFolder folder;
    const std::string socket = folder.file("Mevrask");
    {
        ListenerProcess first(socket);
        ASSERT_TRUE(waitForSocket(socket));
    } // killed with SIGKILL: the socket file stays behind
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0);

    ListenerProcess second(socket);
    test::ManualTickSource clock;
    DiagnosticLog log(socket, clock, false);
    std::string output;
    // No socket wait here, since the dead listener's file already exists. Each try clears the
    // log's backoff so that a failed earlier send does not hold back the next one, for up to 100
    // tries of 50 ms each.
    for (int i = 0; i < 100 && output.find("hello") == std::string::npos; ++i) {
        log.clearBackoff();
        log.print("hello\n");
        output = second.readUntil("hello", 50ms);
    }
    EXPECT_NE(output.find("hello\n"), std::string::npos);
}

} // namespace
} // namespace sonavirex
