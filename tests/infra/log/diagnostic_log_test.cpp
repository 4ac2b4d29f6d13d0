/*
 * Tests DiagnosticLog, which formats lines and sends them as datagrams to a socket at a given
 * path, optionally copying each line to stderr. A DatagramListener bound to that path receives
 * what is sent, and ManualTickSource lets the tests move the clock that times the back-off. The
 * cases fix the chunk size, the format buffer limit and that raw text is sent unformatted. They
 * also cover the back-off after a failed send, the refusal of an over-long path, the stderr copy,
 * whole chunks under concurrent writers, and that process and platform messages reach one capture.
 */
#include "infra/log/diagnostic_log.h"
#include "platform/log_hook.h"
#include "support/datagram_listener.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::DatagramListener;
using test::ManualTickSource;
using test::TempFolder;

// A line length and the datagram sizes it must arrive in, in order.
struct ChunkCase {
    size_t length;
    std::vector<size_t> chunks;
};

class DiagnosticLogChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(DiagnosticLogChunks, LineArrivesInDatagramsOfAtMost368Bytes) {
    TempFolder folder;
    DatagramListener listener(folder.file("Mevrask"));
    ASSERT_TRUE(listener.ok());
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);

    std::string line;
    for (size_t i = 0; i < GetParam().length; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    // sendRaw reports the whole length as accepted.
    EXPECT_EQ(log.sendRaw(line.data(), line.size()), line.size());

    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string& datagram : listener.receiveAll()) {
        sizes.push_back(datagram.size());
        joined += datagram;
    }
    EXPECT_EQ(sizes, GetParam().chunks);
    EXPECT_EQ(joined, line);
}

// A line is split into 368-byte datagrams with the remainder last: 1000 bytes gives 368 + 368 +
// 264.
INSTANTIATE_TEST_SUITE_P(Lengths, DiagnosticLogChunks,
                         testing::Values(ChunkCase{1, {1}}, ChunkCase{367, {367}},
                                         ChunkCase{368, {368}}, ChunkCase{369, {368, 1}},
                                         ChunkCase{1000, {368, 368, 264}},
                                         ChunkCase{3680, std::vector<size_t>(10, 368)}),
                         [](const testing::TestParamInfo<ChunkCase>& info) {
                             // Names each generated test after the line length.
                             return "Bytes" + std::to_string(info.param.length);
                         });

TEST(DiagnosticLog, FormatsIntoA4096ByteBufferAndCutsTheRest) {
    TempFolder folder;
    DatagramListener listener(folder.file("Mevrask"));
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);

    const std::string long_text(5000, 'x');
    // The formatted text would be 3 + 5000 bytes, but only 4095, one fewer than the buffer, are
    // kept and sent.
    EXPECT_EQ(log.print("%d:%s", 42, long_text.c_str()), 4095u);
    // 4095 bytes make 12 chunks; the kernel queues at most
    // net.unix.max_dgram_qlen datagrams for a listener that is not reading,
    // and the log drops what does not fit instead of waiting.
    EXPECT_EQ(log.sentChunks() + log.droppedChunks(), 12u);
    const std::vector<std::string> datagrams = listener.receiveAll();
    ASSERT_FALSE(datagrams.empty());
    EXPECT_EQ(datagrams.front().substr(0, 4), "42:x");
    // Only the chunks counted as sent reach the listener.
    EXPECT_EQ(datagrams.size(), log.sentChunks());
}

TEST(DiagnosticLog, RawTextIsNeverInterpretedAsAFormat) {
    TempFolder folder;
    DatagramListener listener(folder.file("Mevrask"));
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);

    // The directives arrive as plain bytes in one datagram.
    const std::string outside = "name %s%n%x\n";
    log.sendRaw(outside.data(), outside.size());
    EXPECT_EQ(listener.receiveAll(), std::vector<std::string>{outside});
}

TEST(DiagnosticLog, WithoutListenerABurstCostsOneAttemptPer2500Ms) {
    TempFolder folder;
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);

    // The first failed send starts a 2500 ms back-off; the other 999 lines of the burst are
    // dropped without an attempt.
    for (int i = 0; i < 1000; ++i) {
        log.print("line %d\n", i);
    }
    EXPECT_EQ(log.failedAttempts(), 1u);

    clock.advanceMs(2499);
    EXPECT_EQ(log.print("still backing off\n"), 0u) << "skipped without formatting";
    EXPECT_EQ(log.failedAttempts(), 1u);

    // At exactly 2500 ms one attempt is made. It fails and starts a new back-off, so the next line
    // is skipped.
    clock.advanceMs(1);
    log.print("tries again\n");
    log.print("and backs off again\n");
    EXPECT_EQ(log.failedAttempts(), 2u);
    EXPECT_EQ(log.sentChunks(), 0u);
}

TEST(DiagnosticLog, AListenerThatAppearsIsReachedAfterTheBackoffAndClearsIt) {
    TempFolder folder;
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);
    log.print("nobody hears this\n");
    ASSERT_EQ(log.failedAttempts(), 1u);

    DatagramListener listener(folder.file("Mevrask"));
    // The listener exists now, but the back-off still blocks this line.
    log.print("dropped during back-off\n");
    EXPECT_TRUE(listener.receiveAll().empty());

    clock.advanceMs(2500);
    log.print("first\n");
    log.print("second\n"); // same instant: the deadline was cleared by the success
    EXPECT_EQ(listener.receiveAll(), (std::vector<std::string>{"first\n", "second\n"}));
    // The success does not reset the count of failed attempts.
    EXPECT_EQ(log.failedAttempts(), 1u);
}

TEST(DiagnosticLog, AnUnusableSocketPathIsRefusedNotCut) {
    ManualTickSource clock;
    // The path is longer than a socket address holds. The log complains on stderr instead of
    // cutting it, yet print still returns the 13 formatted bytes.
    const std::string too_long = "/" + std::string(200, 'p') + "/Mevrask";
    testing::internal::CaptureStderr();
    DiagnosticLog log(too_long, clock, false);
    const std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_NE(complaint.find("log socket path refused"), std::string::npos);
    EXPECT_EQ(log.print("goes nowhere\n"), 13u);
    EXPECT_EQ(log.sentChunks(), 0u);
}

TEST(DiagnosticLog, CopiesEachLineToStderrWhenAsked) {
    TempFolder folder;
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, true);
    testing::internal::CaptureStderr();
    log.print("visible %s\n", "here");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "visible here\n");
}

TEST(DiagnosticLog, LinesFromManyThreadsNeverInterleaveInsideAChunk) {
    TempFolder folder;
    DatagramListener listener(folder.file("Mevrask"));
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, false);

    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                // Each line ends with 100 copies of its thread's letter and a newline. It fits in
                // one datagram, so a chunk mixed with another thread's text shows a foreign byte
                // in its tail.
                log.print("thread %d line %d %s\n", t, i, std::string(100, char('A' + t)).c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> datagrams = listener.receiveAll();
    // With one datagram per line, sent and dropped datagrams must add up to the 200 lines.
    EXPECT_EQ(datagrams.size() + log.droppedChunks(), size_t{kThreads * kLines});
    for (const std::string& datagram : datagrams) {
        // The byte before the newline names the thread, and the 100 bytes before the newline must
        // all be that letter.
        const char letter = datagram.at(datagram.size() - 2);
        EXPECT_EQ(datagram.find_first_not_of(letter, datagram.size() - 101), datagram.size() - 1)
            << datagram;
    }
}

TEST(ProcessLog, PlatformMessagesReachTheProcessLog) {
    test::LogCapture capture;
    // The process-wide log and the platform hook both write to the capture; waiting for the later
    // line and then finding both shows that each path arrived.
    log("process line %d\n", 7);
    platform::platformLog("platform line %s\n", "ok");
    const std::string text = capture.waitForText("platform line ok\n");
    EXPECT_NE(text.find("process line 7\n"), std::string::npos);
    EXPECT_NE(text.find("platform line ok\n"), std::string::npos);
}

} // namespace
} // namespace sonavirex
