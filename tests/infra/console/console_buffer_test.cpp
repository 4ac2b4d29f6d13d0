/*
 * Tests ConsoleBuffer, which keeps a console text together with its view: the byte offset of the
 * first visible line, a horizontal scroll and a following mode. The tests check that the visible
 * offset lands on a line start, at 0 or just after a NUL line end, including after appends drop
 * old text. Each scroll action takes a tick time; a user scroll stops following, resuming is due
 * five seconds after the latest action, and an append asks to scroll to the end only while
 * following. The last test feeds in the pieces consolePrint produces.
 */
#include "console_test_text.h"
#include "infra/console/console_buffer.h"
#include "infra/console/console_print.h"
#include "platform/tick_clock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using platform::ticksFromMs;
using test::numberedLines;
using test::readable;

// A base tick time; later times in the tests are this plus a number of milliseconds.
constexpr int64_t kStart = 1'000'000'000;

// 100 lines of 80 bytes in a console of 8192 bytes; a piece of 141 bytes
// then drops the 12 oldest lines (960 bytes).
class ConsoleBufferWithLines : public testing::Test {
protected:
    void SetUp() override { buffer.append(numberedLines(100, 80)); }
    // Byte offset of a line in the fixture text, each line taking 80 bytes with its end.
    static size_t line(size_t index) { return index * 80; }

    ConsoleBuffer buffer{8192};
    const std::string piece = std::string(140, 'n') + "\n";
};

struct VisibleCase {
    size_t first_visible_before; // line index
    size_t first_visible_after;  // offset
};

class FirstVisibleLine : public ConsoleBufferWithLines,
                         public testing::WithParamInterface<VisibleCase> {};

TEST_P(FirstVisibleLine, MovesBackWithTheDroppedTextOrToTheStart) {
    buffer.scrollToLine(line(GetParam().first_visible_before), kStart);
    const AppendResult result = buffer.append(piece);
    ASSERT_EQ(result.dropped_bytes, line(12));
    EXPECT_EQ(buffer.firstVisibleLine(), GetParam().first_visible_after);
    const size_t first = buffer.firstVisibleLine();
    EXPECT_TRUE(first == 0 || buffer.text().data()[first - 1] == '\0');
}

INSTANTIATE_TEST_SUITE_P(Lines, FirstVisibleLine,
                         testing::Values(VisibleCase{0, 0}, VisibleCase{5, 0}, VisibleCase{12, 0},
                                         VisibleCase{13, 80}, VisibleCase{50, 38 * 80},
                                         VisibleCase{99, 87 * 80}),
                         [](const testing::TestParamInfo<VisibleCase>& info) {
                             return "Line" + std::to_string(info.param.first_visible_before);
                         });

TEST_F(ConsoleBufferWithLines, ScrollingByLinesStopsAtTheFirstAndLastLine) {
    buffer.scrollLines(3, kStart);
    EXPECT_EQ(buffer.firstVisibleLine(), line(3));
    buffer.scrollLines(-1, kStart);
    EXPECT_EQ(buffer.firstVisibleLine(), line(2));
    buffer.scrollLines(-10, kStart);
    EXPECT_EQ(buffer.firstVisibleLine(), 0u);
    buffer.scrollLines(1000, kStart);
    EXPECT_EQ(buffer.firstVisibleLine(), line(99));
}

// scrollToLine takes a byte offset and moves back to the start of its line: 7 x 80 + 33 gives 560.
TEST_F(ConsoleBufferWithLines, TheThumbSnapsToTheStartOfItsLine) {
    buffer.scrollToLine(line(7) + 33, kStart);
    EXPECT_EQ(buffer.firstVisibleLine(), line(7));
    buffer.scrollToLine(buffer.text().length(), kStart); // past the last line
    EXPECT_EQ(buffer.firstVisibleLine(), line(99));
}

TEST_F(ConsoleBufferWithLines, ShowEndMakesTheLastLineTheBottomOne) {
    buffer.showEnd(10);
    EXPECT_EQ(buffer.firstVisibleLine(), line(90));
    buffer.showEnd(1000);
    EXPECT_EQ(buffer.firstVisibleLine(), 0u);
    EXPECT_TRUE(buffer.following()); // not a user action
}

TEST_F(ConsoleBufferWithLines, ClearEmptiesAndScrollsHome) {
    buffer.scrollLines(5, kStart);
    buffer.setHorizontalScroll(48, kStart);
    buffer.clear();
    EXPECT_EQ(buffer.text().length(), 0u);
    EXPECT_EQ(buffer.firstVisibleLine(), 0u);
    EXPECT_EQ(buffer.horizontalScroll(), 0);
    EXPECT_TRUE(buffer.text().invariantHolds());
}

TEST(ConsoleBufferScroll, HorizontalPositionIsNeverNegative) {
    ConsoleBuffer buffer(8192);
    buffer.setHorizontalScroll(-8, kStart);
    EXPECT_EQ(buffer.horizontalScroll(), 0);
    buffer.setHorizontalScroll(16, kStart);
    EXPECT_EQ(buffer.horizontalScroll(), 16);
}

// --- following --------------------------------------------------------------

TEST(ConsoleFollow, AnAppendAsksToScrollToTheEndOnlyWhileFollowing) {
    // A new buffer follows; a scroll action stops it and resumeFollowing restores it.
    ConsoleBuffer buffer(8192);
    EXPECT_TRUE(buffer.append("first\n").scroll_to_end);
    buffer.scrollLines(-1, kStart);
    EXPECT_FALSE(buffer.append("second\n").scroll_to_end);
    buffer.resumeFollowing();
    EXPECT_TRUE(buffer.append("third\n").scroll_to_end);
}

// The resume time is the latest scroll action plus 5000 ms: due at 8000 ms after an action at
// 3000, at 14000 after one at 9000, and no longer due once following has resumed.
TEST(ConsoleFollow, ResumesFiveSecondsAfterTheLastScrollAction) {
    ConsoleBuffer buffer(8192);
    buffer.append(numberedLines(20, 10));
    EXPECT_FALSE(buffer.followResumeDue(kStart));

    buffer.scrollLines(-2, kStart);
    EXPECT_FALSE(buffer.following());
    EXPECT_FALSE(buffer.followResumeDue(kStart + ticksFromMs(4999)));

    buffer.setHorizontalScroll(8, kStart + ticksFromMs(3000)); // every action counts
    EXPECT_FALSE(buffer.followResumeDue(kStart + ticksFromMs(7999)));
    EXPECT_TRUE(buffer.followResumeDue(kStart + ticksFromMs(8000)));

    buffer.scrollToLine(0, kStart + ticksFromMs(9000));
    EXPECT_EQ(buffer.followResumeAt(), kStart + ticksFromMs(14000));
    buffer.resumeFollowing();
    EXPECT_TRUE(buffer.following());
    EXPECT_FALSE(buffer.followResumeDue(kStart + ticksFromMs(20000)));
}

// --- text arriving as consolePrint delivers it --------------------------------

// Lines of varying length, 10 000 bytes in all, the last one ended.
std::string tenThousandBytesOfLines() {
    // Line lengths cycle through 20 to 64 bytes, padded with dashes.
    std::string text;
    for (size_t i = 0; text.size() < 10000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(20 + (i * 7) % 45, '-');
        // The last line is cut so that its LF is byte 9999, giving exactly 10000 bytes.
        text += line.substr(0, std::min(line.size(), 10000 - text.size() - 1)) + "\n";
    }
    return text;
}

// The 10000 bytes arrive as two pieces in a console that holds at most capacity minus 17 bytes, so
// only the newest lines survive; the buffer follows, so each append asks to scroll to the end.
TEST(ConsoleBufferPieces, ASmallConsoleKeepsOnlyTheNewestLinesThatFit) {
    const std::string sent = tenThousandBytesOfLines();
    ASSERT_EQ(sent.size(), 10000u);
    const std::vector<std::string> pieces = consolePrint("%s", sent.c_str());
    ASSERT_EQ(pieces.size(), 2u);

    ConsoleBuffer buffer(8192);
    for (const std::string& piece : pieces) {
        const AppendResult result = buffer.append(piece);
        ASSERT_TRUE(buffer.text().invariantHolds());
        ASSERT_LE(buffer.text().length() + 1, buffer.text().capacity() - 16);
        EXPECT_TRUE(result.scroll_to_end);
    }

    // The text kept is an end of what was sent that starts at a line start.
    const std::string kept = readable(buffer.text().text());
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), sent.size());
    EXPECT_EQ(sent.substr(sent.size() - kept.size()), kept);
    // The byte before the kept text is an LF, so no partial line is kept.
    EXPECT_EQ(sent[sent.size() - kept.size() - 1], '\n');
    EXPECT_TRUE(buffer.text().invariantHolds());
}

} // namespace
} // namespace sonavirex
