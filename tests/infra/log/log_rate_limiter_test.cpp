// A log line that repeats: the first few of a second are printed, then one a
// second carrying the count of those held back, and no count is lost.
#include "infra/log/diagnostic_log.h"
#include "infra/log/log_rate_limiter.h"
#include "support/datagram_listener.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::DatagramListener;
using test::ManualTickSource;
using test::TempFolder;

// One row is one call to admit: at_ms is the time of the call, and printed, held_back and span_ms
// are the verdict expected back, zero when the row carries no count.
struct Line {
    int64_t at_ms;
    bool printed;
    uint64_t held_back = 0; // the count the printed line carries
    int64_t span_ms = 0;    // over which it was held back
    const char* why = "";
};

TEST(LogRateLimiter, PrintsABurstThenOneLineASecondWithTheCount) {
    // Traced with the default limiter, which these rows show allows five lines per one-second
    // window: 50 and 999 are held, so 1000 carries 2 over 1000 ms; 1010, 1500 and 1999 are held,
    // so 2000 carries 3. The window from 2000 held nothing, so 3000 opens a fresh burst. The line
    // held at 3050 is carried at 9000 with a span of 9000 − 3000 = 6000 ms, and 9001 is still held
    // after that count.
    const std::vector<Line> lines = {
        {0, true, 0, 0, "a quiet site prints"},
        {10, true},
        {20, true},
        {30, true},
        {40, true, 0, 0, "the fifth line of the second"},
        {50, false, 0, 0, "the sixth is held back"},
        {999, false},
        {1000, true, 2, 1000, "the next second opens with the count"},
        {1010, false, 0, 0, "flooding: one line a second"},
        {1500, false},
        {1999, false},
        {2000, true, 3, 1000},
        {3000, true, 0, 0, "a second without held-back lines ends the flood"},
        {3010, true},
        {3020, true},
        {3030, true},
        {3040, true},
        {3050, false},
        {9000, true, 1, 6000, "a late count says how long it covers"},
        {9001, false, 0, 0, "the flood goes on after a pause"},
        {10000, true, 1, 1000},
    };
    LogRateLimiter limiter;
    uint64_t held_back = 0;
    for (const Line& line : lines) {
        // The time is passed in as ticks, so the test steps through the table without waiting.
        const LogRateLimiter::Verdict v = limiter.admit(platform::ticksFromMs(line.at_ms));
        EXPECT_EQ(v.print, line.printed) << "at " << line.at_ms << " ms: " << line.why;
        EXPECT_EQ(v.held_back, line.held_back) << "at " << line.at_ms << " ms: " << line.why;
        EXPECT_EQ(v.held_back_span_ticks, platform::ticksFromMs(line.span_ms))
            << "at " << line.at_ms << " ms";
        held_back += line.printed ? 0 : 1;
    }
    // Each held row adds one to both totals, including rows a later printed line has already
    // reported: 7 here, matching 2 + 3 + 1 + 1.
    EXPECT_EQ(limiter.heldBackTotal(), held_back);
}

TEST(LogRateLimiter, RacingThreadsLoseNoCount) {
    LogRateLimiter limiter;
    // 4 × 20000 = 80000 calls, each thread moving to the next second every 500 calls, so the
    // threads race over the same windows.
    constexpr int kThreads = 4;
    constexpr int kLines = 20000;
    std::atomic<uint64_t> printed{0};
    std::atomic<uint64_t> carried{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) {
                // Forty windows, every thread walking through them.
                const LogRateLimiter::Verdict v =
                    limiter.admit(platform::ticksFromMs(int64_t(i / 500) * 1000));
                printed += v.print ? 1 : 0;
                carried += v.held_back;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const uint64_t total = uint64_t(kThreads) * kLines;
    // Each call was either printed or added to the held total, so the two must sum to 80000.
    EXPECT_EQ(printed + limiter.heldBackTotal(), total);
    // Whatever is still held back is carried by the next printed line.
    const LogRateLimiter::Verdict last = limiter.admit(platform::ticksFromMs(100'000));
    // Counts carried by printed lines plus that remainder equal the held total, so no count was
    // dropped or reported twice.
    EXPECT_EQ(carried + last.held_back, limiter.heldBackTotal());
    EXPECT_LT(printed.load(), total / 100);
}

// Members are built in declaration order: the folder first, since the listener and the log use the
// same file path inside it, and the clock before the log it is given to.
class LimitedLog : public testing::Test {
protected:
    LimitedLog()
        : listener_(folder_.file("Mevrask")), log_(folder_.file("Mevrask"), clock_, false) {}

    TempFolder folder_;
    DatagramListener listener_;
    ManualTickSource clock_;
    DiagnosticLog log_;
};

TEST_F(LimitedLog, AFloodArrivesAsItsFirstLinesAndOneCountedLineASecond) {
    ASSERT_TRUE(listener_.ok());
    LogRateLimiter limiter;
    // Every gap line goes through this one limiter, so lines count as similar by limiter, not by
    // text: different block numbers share one count.
    const auto gapLine = [&](int block) {
        log_.printLimited(limiter, "USBRX GAP: block %d\n", block);
    };
    for (int block = 0; block < 100; ++block) {
        gapLine(block);
    }
    // The log takes its times from this manual clock, so a second passes without sleeping; block
    // 100 opens a new window carrying 95, and blocks 101 to 199 are held.
    clock_.advanceMs(1000);
    for (int block = 100; block < 200; ++block) {
        gapLine(block);
    }
    clock_.advanceMs(1000);
    gapLine(200);
    EXPECT_EQ(listener_.receiveAll(),
              (std::vector<std::string>{
                  "USBRX GAP: block 0\n", "USBRX GAP: block 1\n", "USBRX GAP: block 2\n",
                  "USBRX GAP: block 3\n", "USBRX GAP: block 4\n",
                  "USBRX GAP: block 100 (95 similar lines in the last 1.0 s)\n",
                  "USBRX GAP: block 200 (99 similar lines in the last 1.0 s)\n"}));
    // The log keeps its own total of held lines: 95 + 99 = 194.
    EXPECT_EQ(log_.heldBackLines(), 194u);
}

// The macro's limiter lives as long as the process and is shared by every
// caller of its call site.
TEST_F(LimitedLog, EachCallSiteHasItsOwnLimiter) {
    // The macro appears once inside the loop, so all ten calls are one call site with one limiter,
    // all at the same clock time.
    for (int i = 0; i < 10; ++i) {
        SONAVIREX_LOG_LIMITED_TO(log_, "flooding site %d\n", i);
    }
    // A second use of the macro is another call site with its own limiter, so its first line
    // prints despite the flood above.
    SONAVIREX_LOG_LIMITED_TO(log_, "quiet site %d\n", 0);
    int flooding_lines = 0;
    std::vector<std::string> quiet_lines;
    for (const std::string& line : listener_.receiveAll()) {
        flooding_lines += line.starts_with("flooding site") ? 1 : 0;
        if (line.starts_with("quiet site")) {
            quiet_lines.push_back(line);
        }
    }
    EXPECT_LT(flooding_lines, 10);
    EXPECT_EQ(quiet_lines, std::vector<std::string>{"quiet site 0\n"});
}

struct EndingCase {
    std::string text;
    std::string expected_end;
};

class LimitedLogEndings : public testing::TestWithParam<EndingCase> {};

TEST_P(LimitedLogEndings, TheCountGoesBeforeTheLineBreak) {
    TempFolder folder;
    ManualTickSource clock;
    DiagnosticLog log(folder.file("Mevrask"), clock, true); // lines seen on stderr
    // A burst of one line per second: of the three calls below the first prints and two are held,
    // so the call after the clock moves carries a count of 2.
    LogRateLimiter limiter(1, platform::ticksFromMs(1000));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        log.printLimited(limiter, "%s", GetParam().text.c_str());
    }
    testing::internal::GetCapturedStderr();
    clock.advanceMs(1000);
    testing::internal::CaptureStderr();
    // The returned length must match the bytes that reached stderr and stay below the format
    // buffer.
    const size_t length = log.printLimited(limiter, "%s", GetParam().text.c_str());
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.size(), length);
    EXPECT_LT(length, DiagnosticLog::kFormatBufferBytes);
    ASSERT_GE(line.size(), GetParam().expected_end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - GetParam().expected_end.size()), GetParam().expected_end);
}

// A line break, CRLF or none is kept after the count; the 5000-character line is cut so the count
// still fits, and its line break is lost with the cut.
INSTANTIATE_TEST_SUITE_P(
    Endings, LimitedLogEndings,
    testing::Values(EndingCase{"gap\n", "gap (2 similar lines in the last 1.0 s)\n"},
                    EndingCase{"gap\r\n", "gap (2 similar lines in the last 1.0 s)\r\n"},
                    EndingCase{"gap", "gap (2 similar lines in the last 1.0 s)"},
                    // Cut to fit the buffer: the count is kept, not the text.
                    EndingCase{std::string(5000, 'x') + "\n",
                               "xx (2 similar lines in the last 1.0 s)"}));

} // namespace
} // namespace sonavirex
