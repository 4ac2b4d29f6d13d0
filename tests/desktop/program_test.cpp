#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

struct RunResult {
    int exit_code = -1;
    std::string output;
};

RunResult runProgram(const std::string& command) {
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The start-up burst is larger than the socket's queue (10 datagrams on
// Debian), and a full queue makes the log drop lines by design, so the socket
// is checked for the first line and the whole sequence is read from the
// stderr copy.
TEST(Program, LogsItsStartAndEndAndExitsCleanly) {
    test::LogCapture capture; // the program inherits this process's runtime folder
    const RunResult run =
        runProgram("SONAVIREX_LOG_STDERR=1 " + std::string(SONAVIREX_PROGRAM) + " 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string log = capture.waitForText("Start Sonavirex ");
    EXPECT_NE(log.find("Start Sonavirex "), std::string::npos) << log;
    const size_t start = run.output.find("Start Sonavirex ");
    const size_t end = run.output.find("End Sonavirex\r\n");
    const size_t duration = run.output.find("Duration ");
    ASSERT_NE(start, std::string::npos) << run.output;
    ASSERT_NE(end, std::string::npos) << run.output;
    ASSERT_NE(duration, std::string::npos) << run.output;
    EXPECT_LT(start, end);
    EXPECT_LT(end, duration);
}

TEST(Program, CopiesTheLogToStderrWhenAsked) {
    const RunResult run =
        runProgram("SONAVIREX_LOG_STDERR=1 " + std::string(SONAVIREX_PROGRAM) + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("Start Sonavirex "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("End Sonavirex"), std::string::npos) << run.output;
}

// --array and --camera: a value the headless tool would refuse stops the
// program before it starts anything; accepted ones choose the window's
// sources for this run.
TEST(Program, TakesTheArrayAndCameraOptionsOfTheHeadlessTool) {
    test::TempFolder folder;
    const std::string program = std::string(SONAVIREX_PROGRAM);
    struct Refused {
        const char* arguments;
        const char* message;
    };
    for (const Refused& c : {Refused{"--camera /dev/videoX", "is not a /dev/videoN node"},
                             Refused{"--array", "--array: expected auto"},
                             Refused{"--camera missing.avi", "nor an existing video file"}}) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = runProgram("cd '" + folder.path() + "' && SONAVIREX_LOG_STDERR=1 " +
                                         program + " " + c.arguments + " 2>&1");
        EXPECT_EQ(run.exit_code, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Start Sonavirex"), std::string::npos) << run.output;
    }
    // The window (offscreen) on the emulated array and the synthetic camera.
    const RunResult run = runProgram("QT_QPA_PLATFORM=offscreen SONAVIREX_LOG_STDERR=1 " + program +
                                     " --array emulated --camera=synthetic --run-for=2 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Array choice (emulated): emulated array"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Unknown option"), std::string::npos) << run.output;
}

} // namespace
} // namespace sonavirex
