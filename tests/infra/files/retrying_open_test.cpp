/*
 * Tests openFileWithRetry, which keeps trying to open a file while a sharing conflict blocks it.
 * HoldingProcess forks a child that holds the file in a chosen mode, so the conflict comes from
 * another process. RetryingOpenTiming instead injects a manual clock and a recording sleep through
 * RetryTiming, so the pauses and the 4900 ms limit are checked without real waiting. Other tests
 * cover failures that are not retried, file-address input, creation of missing files in write
 * modes, and the log line for each failure.
 */
#include "file_test_support.h"
#include "infra/files/open_file.h"
#include "infra/files/retrying_open.h"
#include "support/datagram_listener.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Another process that opens the file with the given mode and holds it for
// a while, or until it is killed.
class HoldingProcess {
public:
    static constexpr int kUntilKilled = -1;

    // The child reports through a pipe whether its open succeeded, and the parent blocks on that
    // one byte, so holding() is settled before the test goes on; a failed pipe or fork, or a '0'
    // byte, leaves holding_ false.
    HoldingProcess(const std::string& path, unsigned mode, int hold_ms) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
            // The child's handle keeps the file held until the child exits.
            FileHandle file = openFile(path, mode);
            const char state = file.valid() ? '1' : '0';
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], &state, 1);
            // Bounded even "until killed", in case nobody comes.
            std::this_thread::sleep_for(milliseconds(hold_ms < 0 ? 60'000 : hold_ms));
            ::_exit(0); // the kernel drops the locks with the descriptor
        }
        ::close(ready[1]);
        char state = '0';
        holding_ = pid_ > 0 && ::read(ready[0], &state, 1) == 1 && state == '1';
        ::close(ready[0]);
    }

    // Kills the child if it was started and reaps it, so its hold ends and no zombie is left for
    // the next test.
    ~HoldingProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

class RetryingOpen : public testing::Test {
protected:
    RetryingOpen() { test::writeFileText(path_, "contents"); }

    test::TempFolder folder_;
    const std::string path_ = folder_.file("record.SXA");
};

TEST_F(RetryingOpen, OpensOnceAnotherProcessLetsGoAfterTwoSeconds) {
    const Clock::time_point start = Clock::now();
    HoldingProcess other(path_, kOpenReadWrite | kOpenNoSharing, 2000);
    ASSERT_TRUE(other.holding());
    ASSERT_FALSE(openFile(path_, kOpenRead).valid()); // the conflict is real

    FileHandle file = openFileWithRetry(path_, kOpenRead);
    EXPECT_TRUE(file.valid());
    // The clock started before the child, so at least its 2000 ms hold must have passed before the
    // open succeeded.
    EXPECT_GE(Clock::now() - start, milliseconds(2000));
}

TEST_F(RetryingOpen, GivesUpAfter4900MsWhileAnotherProcessHoldsTheFile) {
    HoldingProcess other(path_, kOpenReadWrite | kOpenNoSharing, HoldingProcess::kUntilKilled);
    ASSERT_TRUE(other.holding());
    test::LogCapture capture;

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(openFileWithRetry(path_, kOpenReadWrite).valid());
    // With a holder kept until killed, every attempt fails; the call must take at least 4900 ms
    // and then log the open failure.
    EXPECT_GE(Clock::now() - start, milliseconds(4900));
    const std::string expected = "Can't open file '" + path_ + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

// The same waiting with the clock and the sleep in the test's hands.
class RetryingOpenTiming : public RetryingOpen {
protected:
    // Each sleep is recorded, moves the manual clock forward by the requested pause instead of
    // waiting, and then runs on_pause_ so that a test can change the file's state between
    // attempts.
    RetryingOpenTiming() {
        timing_.clock = &clock_;
        timing_.sleep = [this](milliseconds pause) {
            pauses_.push_back(pause);
            clock_.advanceMs(pause.count());
            if (on_pause_) {
                on_pause_();
            }
        };
    }

    milliseconds elapsed() const {
        // Milliseconds the manual clock has moved since the fixture started it at kStartTicks.
        return milliseconds(platform::msFromTicks(clock_.nowTicks() - kStartTicks));
    }

    // 1'000'000'013 AND 47 = 13.
    static constexpr int64_t kStartTicks = 1'000'000'013;
    test::ManualTickSource clock_{kStartTicks};
    RetryTiming timing_;
    std::vector<milliseconds> pauses_;
    std::function<void()> on_pause_;
};

TEST_F(RetryingOpenTiming, PausesBetweenAttemptsUntil4900MsHavePassed) {
    // A writer held in this process blocks a second writer, as the share matrix in open_file_test
    // shows.
    FileHandle holder = openFile(path_, kOpenWrite);
    ASSERT_TRUE(holder.valid());
    test::LogCapture capture;

    EXPECT_FALSE(openFileWithRetry(path_, kOpenWrite, timing_).valid());

    ASSERT_FALSE(pauses_.empty());
    for (const milliseconds pause : pauses_) {
        EXPECT_EQ(pause, milliseconds(313));
    }
    EXPECT_GE(elapsed(), milliseconds(4900));
    EXPECT_LT(elapsed() - pauses_.back(), milliseconds(4900)); // no pause once time is up
    const std::string expected = "Can't open file '" + path_ + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

TEST_F(RetryingOpenTiming, OpensAtTheFirstAttemptAfterTheHolderLetsGo) {
    FileHandle holder = openFile(path_, kOpenRead | kOpenNoSharing);
    ASSERT_TRUE(holder.valid());
    // The holder is closed during the second pause, so the attempt right after it must succeed
    // with no third pause.
    on_pause_ = [this, &holder] {
        if (pauses_.size() == 2) {
            holder.close();
        }
    };
    FileHandle file = openFileWithRetry(path_, kOpenRead, timing_);
    EXPECT_TRUE(file.valid());
    EXPECT_EQ(pauses_.size(), 2u);
}

TEST_F(RetryingOpenTiming, OnlyASharingConflictIsRetried) {
    test::LogCapture capture;
    // A folder fails with EISDIR, which is not a sharing conflict: no pause is recorded and the
    // log gives the system message after the path.
    EXPECT_FALSE(openFileWithRetry(folder_.path(), kOpenRead, timing_).valid());
    EXPECT_TRUE(pauses_.empty());
    const std::string expected = "Can't open file '" + folder_.path() + "': Is a directory\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

TEST_F(RetryingOpenTiming, FreeFileOpensWithoutPause) {
    // The retrying open also accepts a file: address, and a free file opens at the first attempt.
    FileHandle file = openFileWithRetry("file://" + path_, kOpenRead, timing_);
    EXPECT_TRUE(file.valid());
    EXPECT_TRUE(pauses_.empty());
}

class RetryingOpenMissingFile : public RetryingOpen,
                                public testing::WithParamInterface<unsigned> {};

// Unlike tryOpenFile, which reports NotFound for a missing file in write modes, openFileWithRetry
// ends with the file created in each of these modes and writable through the returned handle.
TEST_P(RetryingOpenMissingFile, WritingCreatesTheFile) {
    const std::string missing = folder_.file("new.SXM");
    FileHandle file = openFileWithRetry(missing, GetParam());
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(file.write("level", 5), 5);
    file.close();
    EXPECT_EQ(test::readFileText(missing), "level");
}

INSTANTIATE_TEST_SUITE_P(WriteModes, RetryingOpenMissingFile,
                         testing::Values(kOpenWrite, kOpenReadWrite, kOpenCreate),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return info.param == kOpenWrite       ? std::string("Write")
                                    : info.param == kOpenReadWrite ? std::string("ReadWrite")
                                                                   : std::string("Create");
                         });

TEST_F(RetryingOpen, ReadingAMissingFileIsLoggedAndCreatesNothing) {
    test::LogCapture capture;
    const std::string missing = folder_.file("absent.SXA");
    // Read mode does not create the file: the miss is logged, and the folder still holds only the
    // fixture's file.
    EXPECT_FALSE(openFileWithRetry(missing, kOpenRead).valid());
    const std::string expected = "File not found: '" + missing + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
    EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"record.SXA"});
}

TEST_F(RetryingOpen, CreatingInAMissingFolderIsLogged) {
    test::LogCapture capture;
    const std::string nowhere = folder_.file("no-such-folder/new.SXA");
    // With the folder missing, creation fails and the create message is logged, not the not-found
    // one.
    EXPECT_FALSE(openFileWithRetry(nowhere, kOpenWrite).valid());
    const std::string expected = "Can't create file '" + nowhere + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

} // namespace
} // namespace sonavirex
