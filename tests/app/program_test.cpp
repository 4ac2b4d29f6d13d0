/*
 * Runs the built program as a child process and checks what it reports at start and end.
 * runProgram reads the child's output through a pipe until it closes, then turns the wait status
 * into an exit code. The first test checks the log through a capture that the child shares with
 * this process. The second test asks for a copy of the log on stderr and reads only that stream.
 */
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
    // The command goes through the shell, so the redirections the tests append to it take effect.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // A failed popen leaves exit_code at -1 and output empty, so the exit-code checks fail
        // instead of crashing.
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // A child ended by a signal also gives -1, which keeps it apart from a clean 0.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Program, LogsItsStartAndEndAndExitsCleanly) {
    test::LogCapture capture; // the program inherits this process's runtime folder
    const RunResult run = runProgram(std::string(SONAVIREX_PROGRAM) + " 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Waiting for "Duration " lets the log finish arriving before the start and end lines are
    // searched for.
    const std::string log = capture.waitForText("Duration ");
    EXPECT_NE(log.find("Start Sonavirex "), std::string::npos) << log;
    EXPECT_NE(log.find("End Sonavirex\r\n"), std::string::npos) << log;
    EXPECT_LT(log.find("Start Sonavirex "), log.find("End Sonavirex"));
}

TEST(Program, CopiesTheLogToStderrWhenAsked) {
    const RunResult run =
        runProgram("SONAVIREX_LOG_STDERR=1 " + std::string(SONAVIREX_PROGRAM) + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("Start Sonavirex "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("End Sonavirex"), std::string::npos) << run.output;
}

} // namespace
} // namespace sonavirex
