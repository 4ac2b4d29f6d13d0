// Two real program instances: the second hands its projects to the first
// and ends; a first instance killed with SIGKILL leaves nothing that stops
// the next start.
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// Passed to posix_spawn so each child gets this process's environment, including the display
// variables removed at start-up.
extern char** environ;

namespace sonavirex {
namespace {

using namespace std::chrono_literals;

// The program with its standard output on a pipe; killed if still running
// when the test ends.
class Program {
public:
    explicit Program(const std::vector<std::string>& arguments, const std::string& cwd = {}) {
        int pipe_fds[2] = {-1, -1};
        // O_CLOEXEC keeps both pipe ends out of the child, and dup2 gives it the write end only as
        // standard output; if the pipe fails, the program is not started.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        if (!cwd.empty()) {
            // Lets relative arguments resolve against cwd in the child.
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        }
        std::vector<char*> argv;
        std::string program = SONAVIREX_PROGRAM;
        argv.push_back(program.data());
        // posix_spawn wants writable char pointers; the copies keep them valid until the call
        // returns.
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, SONAVIREX_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        // After the spawn the parent drops its write end, or reading would never see end-of-file
        // when the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        output_fd_ = pipe_fds[0];
    }
    // Kills and reaps a child that is still running, so no process outlives the test.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_fd_ >= 0) {
            ::close(output_fd_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // True once the output contains the needle; reads for at most timeout.
    bool waitForOutput(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each pass waits at most the time left; a timeout or end of output ends the wait with one
        // last check of what was read.
        while (output_.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                return output_.find(needle) != std::string::npos;
            }
        }
        return true;
    }

    // The exit code, or -1 when the process did not end within the time-out
    // or did not end normally.
    int waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Reads output while polling, so a child writing to a full pipe is not blocked; polls
        // roughly every 20 ms.
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // Clearing pid_ keeps the destructor from signalling a reaped process; the
                // remaining output is then drained without waiting.
                pid_ = -1;
                while (readSome(0)) {
                }
                // A death by signal counts as -1, which the SIGKILL test expects.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            readSome(20);
        }
        return -1;
    }

    void kill(int signal) { ::kill(pid_, signal); }
    const std::string& output() const { return output_; }

private:
    // False on timeout, poll failure, a closed descriptor or end of output; end of output or a
    // read error closes the descriptor, so later calls return at once.
    bool readSome(int timeout_ms) {
        pollfd ready{output_fd_, POLLIN, 0};
        if (output_fd_ < 0 || ::poll(&ready, 1, timeout_ms) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::read(output_fd_, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(output_fd_);
            output_fd_ = -1;
            return false;
        }
        output_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

constexpr auto kStartTimeout = 20s;
// The line the program prints once it has started; tests wait for it before acting on an instance.
constexpr const char* kReady = "process environment ready";

TEST(Instances, ASecondStartHandsItsProjectsToTheFirst) {
    test::TempFolder projects;
    const std::string first = projects.file("first's.SXProj");
    const std::string second = projects.file("second.Sonavirex");
    test::writeFileText(first, "[Project]\n");
    test::writeFileText(second, "container");

    Program running({"--run-for=60"});
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(running.waitForOutput(kReady, kStartTimeout)) << running.output();

    // As the shell passes it (quotes, 0x01 for the apostrophe) and as a file
    // manager does (a bare path, here relative to the second start's folder).
    std::string shell_form = "open=\"" + projects.file("first\x01s.SXProj") + "\"";
    // Started in the projects folder so the bare name resolves there; the missing file is not
    // counted, so two projects are handed over.
    Program second_start({shell_form, "second.Sonavirex", "missing.SXProj"}, projects.path());
    ASSERT_TRUE(second_start.started());
    EXPECT_EQ(second_start.waitForExit(kStartTimeout), 0);
    EXPECT_NE(second_start.output().find("2 project(s) handed over (confirmed)"), std::string::npos)
        << second_start.output();

    // Waiting for the second file and then finding the first before it shows the projects arrive
    // in the given order.
    EXPECT_TRUE(running.waitForOutput("Open project: \"" + second + "\"", kStartTimeout))
        << running.output();
    EXPECT_NE(running.output().find("Open project: \"" + first + "\""), std::string::npos);
    EXPECT_LT(running.output().find(first), running.output().find(second)); // in order

    running.kill(SIGTERM);
    // SIGTERM ends the instance normally with exit code 0.
    EXPECT_EQ(running.waitForExit(kStartTimeout), 0);
}

TEST(Instances, AKilledFirstInstanceDoesNotBlockTheNextStart) {
    test::TempFolder projects;
    const std::string project = projects.file("after-crash.SXProj");
    test::writeFileText(project, "[Project]\n");
    {
        // Kept in its own scope so the crashed process's object is gone before the next start.
        Program crashed({"--run-for=60"});
        ASSERT_TRUE(crashed.waitForOutput(kReady, kStartTimeout)) << crashed.output();
        crashed.kill(SIGKILL);
        EXPECT_EQ(crashed.waitForExit(kStartTimeout), -1);
    }
    // The lock died with the process; the stale socket file is replaced.
    Program next({"--run-for=60"});
    ASSERT_TRUE(next.waitForOutput(kReady, kStartTimeout)) << next.output();
    // With no running-time option, this start only hands the project over and ends with 0.
    Program handing({project});
    EXPECT_EQ(handing.waitForExit(kStartTimeout), 0);
    EXPECT_TRUE(next.waitForOutput("Open project: \"" + project + "\"", kStartTimeout))
        << next.output() << handing.output();
    next.kill(SIGTERM);
    EXPECT_EQ(next.waitForExit(kStartTimeout), 0);
}

TEST(Instances, FirstStartOpensItsOwnProjectAndSavesSettings) {
    test::TempFolder projects;
    const std::string project = projects.file("own.SXProj");
    test::writeFileText(project, "[Project]\n");
    // Uppercase OPEN= is accepted; with no instance running, this start opens the project itself
    // and ends.
    Program program({"OPEN=\"" + project + "\""});
    EXPECT_EQ(program.waitForExit(kStartTimeout), 0);
    EXPECT_NE(program.output().find("Open project: \"" + project + "\""), std::string::npos)
        << program.output();
    const std::string ini =
        test::readFileText(std::string(std::getenv("SONAVIREX_CONFIG_DIR")) + "/Sonavirex.INI");
    // Settings are written with CRLF line ends.
    EXPECT_NE(ini.find("FS1=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Mutex="), std::string::npos);
}

TEST(Instances, MutexNullLetsSeveralRunSideBySide) {
    const std::string config = std::getenv("SONAVIREX_CONFIG_DIR");
    std::filesystem::create_directories(config);
    // Mutex=null turns off the single-instance handover, so the second start prints its own ready
    // line and ends by itself.
    test::writeFileText(config + "/Sonavirex.INI", "[Settings]\r\nMutex=null\r\n");
    Program first({"--run-for=60"});
    ASSERT_TRUE(first.waitForOutput(kReady, kStartTimeout));
    Program second({"--run-for=0"});
    EXPECT_EQ(second.waitForExit(kStartTimeout), 0);
    EXPECT_NE(second.output().find(kReady), std::string::npos) << second.output();
    first.kill(SIGTERM);
    EXPECT_EQ(first.waitForExit(kStartTimeout), 0);
}

} // namespace
} // namespace sonavirex
