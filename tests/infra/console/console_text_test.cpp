/*
 * Tests ConsoleText, a bounded store of console text whose lines end in NUL. The capacity is
 * clamped to 8192..65280 and the text may hold capacity minus 1 minus kMarginBytes bytes. append
 * filters its input, drops the oldest whole lines when room runs out, and reports the bytes
 * appended and dropped and the offset of the first changed line; the line access calls walk lines
 * by byte offset. A randomized test checks the invariant and that the text is the newest part of
 * everything written.
 */
#include "console_test_text.h"
#include "infra/console/console_text.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::letterRun;
using test::numberedLines;
using test::readable;

// Copies the lines a ConsoleLines range yields, so whole lists can be compared.
std::vector<ConsoleLine> collect(const ConsoleLines& lines) {
    return std::vector<ConsoleLine>(lines.begin(), lines.end());
}

// --- capacity ---------------------------------------------------------------

struct CapacityCase {
    size_t requested;
    size_t capacity;
};

class ConsoleCapacity : public testing::TestWithParam<CapacityCase> {};

// Requests below 8192 rise to 8192 and requests above 65280 fall to 65280; in between the request
// is kept.
TEST_P(ConsoleCapacity, IsClampedToTheSupportedRange) {
    const ConsoleText text(GetParam().requested);
    EXPECT_EQ(text.capacity(), GetParam().capacity);
    // The length limit, the byte after the text and the margin make up the capacity, e.g. 8175 + 1
    // + 16 = 8192.
    EXPECT_EQ(text.maxLength() + 1 + ConsoleText::kMarginBytes, GetParam().capacity);
    EXPECT_TRUE(text.invariantHolds());
}

INSTANTIATE_TEST_SUITE_P(Requests, ConsoleCapacity,
                         testing::Values(CapacityCase{0, 8192}, CapacityCase{100, 8192},
                                         CapacityCase{8191, 8192}, CapacityCase{8192, 8192},
                                         CapacityCase{30000, 30000}, CapacityCase{65280, 65280},
                                         CapacityCase{65281, 65280}, CapacityCase{100000, 65280}),
                         [](const testing::TestParamInfo<CapacityCase>& info) {
                             return "Requested" + std::to_string(info.param.requested);
                         });

// --- copying ----------------------------------------------------------------

struct CopyCase {
    const char* name;
    std::string input;
    std::string shown; // the text afterwards, line ends as LF
};

class ConsoleCopy : public testing::TestWithParam<CopyCase> {};

// appended_bytes counts the bytes stored after filtering, each line end as one NUL.
TEST_P(ConsoleCopy, KeepsTheTextWithLineEndsAsNul) {
    ConsoleText text(8192);
    const AppendResult result = text.append(GetParam().input);
    EXPECT_EQ(readable(text.text()), GetParam().shown);
    EXPECT_EQ(result.appended_bytes, GetParam().shown.size());
    EXPECT_EQ(result.dropped_bytes, 0u);
    EXPECT_TRUE(text.invariantHolds());
}

// Of the control bytes only ESC and the unit separator are dropped, a CR is removed wherever it
// stands, and a NUL ends the append.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConsoleCopy,
    testing::Values(CopyCase{"LfEndsALine", "one\ntwo\n", "one\ntwo\n"},
                    CopyCase{"CrLfEndsALineOnce", "one\r\ntwo\r\n", "one\ntwo\n"},
                    CopyCase{"LoneCrIsIgnored", "a\rb\r", "ab"},
                    CopyCase{"EscapeAndUnitSeparatorAreDropped", "\x1b[1mbold\x1f!", "[1mbold!"},
                    CopyCase{"OtherControlBytesStay", "\t\x04x\x7f", "\t\x04x\x7f"},
                    CopyCase{"EmptyLinesStay", "\n\n", "\n\n"},
                    CopyCase{"NulEndsTheAppend", std::string("ab\0cd\n", 6), "ab"},
                    CopyCase{"LeadingNulAppendsNothing", std::string("\0abc", 4), ""}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// After "ab\0cd\n" only "ab" is stored, still unfinished, so "ef\n" continues that line: the
// change starts at 0 and the data reads "abef" up to its NUL line end.
TEST(ConsoleAppend, TextAfterANulIsIgnoredAndTheLineContinuesWithTheNextAppend) {
    ConsoleText text(8192);
    text.append(std::string("ab\0cd\n", 6));
    const AppendResult result = text.append("ef\n");
    EXPECT_EQ(readable(text.text()), "abef\n");
    EXPECT_EQ(result.first_changed_line, 0u);
    EXPECT_STREQ(text.data(), "abef");
}

// The unfinished "sec" starts at offset 6, and the 9 bytes appended are "ond", a NUL and "third".
TEST(ConsoleAppend, ReportsTheLineBeingContinuedAsTheFirstChange) {
    ConsoleText text(8192);
    text.append("first\nsec");
    const AppendResult result = text.append("ond\nthird");
    EXPECT_EQ(result.first_changed_line, 6u);
    EXPECT_EQ(result.appended_bytes, 9u);
    EXPECT_EQ(readable(text.text()), "first\nsecond\nthird");
}

// --- dropping the oldest text -----------------------------------------------

// A console of 8192 bytes holding 100 lines of 80 bytes (8000 bytes) receives
// one more line. Room is made when 8000 + 2 x piece reaches 8176, by dropping
// at least piece + 819 bytes, extended to a line end.
struct TrimCase {
    size_t piece_bytes;
    size_t dropped; // whole lines of 80 bytes
};

class ConsoleTrim : public testing::TestWithParam<TrimCase> {};

// The 100 lines go in one per append with no drop, so only the final piece can trigger trimming.
TEST_P(ConsoleTrim, DropsTheOldestWholeLines) {
    ConsoleText text(8192);
    const std::string old_lines = numberedLines(100, 80);
    for (size_t line = 0; line < 100; ++line) {
        ASSERT_EQ(text.append(old_lines.substr(line * 80, 80)).dropped_bytes, 0u);
    }
    const std::string piece = std::string(GetParam().piece_bytes - 1, 'n') + "\n";

    const AppendResult result = text.append(piece);

    EXPECT_EQ(result.dropped_bytes, GetParam().dropped);
    EXPECT_EQ(readable(text.text()), old_lines.substr(GetParam().dropped) + piece);
    // The old text ends with a line end, so the first changed line is where the piece starts, at
    // 8000 minus the dropped bytes.
    EXPECT_EQ(result.first_changed_line, 8000 - GetParam().dropped);
    EXPECT_TRUE(text.invariantHolds());
}

// For a 4000-byte piece the cut is at least 4819 bytes, extended to the line end at 4880, which is
// 61 lines.
INSTANTIATE_TEST_SUITE_P(Pieces, ConsoleTrim,
                         testing::Values(TrimCase{87, 0},     // 8174: still below the mark
                                         TrimCase{88, 960},   // 8176: cut 907 ends in line 11
                                         TrimCase{140, 960},  // cut 959 ends in line 11
                                         TrimCase{141, 960},  // cut 960 is exactly a line end
                                         TrimCase{142, 1040}, // cut 961 takes line 12 too
                                         TrimCase{4000, 4880}),
                         [](const testing::TestParamInfo<TrimCase>& info) {
                             return "Piece" + std::to_string(info.param.piece_bytes);
                         });

// 4000 + 2 x 2100 reaches the mark, and the cut of at least 2919 bytes falls inside the unfinished
// 'a' run, so all 4000 old bytes go and the appended 'b's start the text.
TEST(ConsoleTrim, ACutInTheUnfinishedLineDropsItWhole) {
    ConsoleText text(8192);
    text.append(std::string(4000, 'a'));
    const AppendResult result = text.append(std::string(2100, 'b'));
    EXPECT_EQ(result.dropped_bytes, 4000u);
    EXPECT_EQ(result.first_changed_line, 0u);
    EXPECT_EQ(readable(text.text()), std::string(2100, 'b'));
    EXPECT_TRUE(text.invariantHolds());
}

// --- text larger than the console -------------------------------------------

struct LargeCase {
    const char* name;
    std::string before;
    std::string piece;
    std::string kept; // the whole text afterwards, line ends as LF
};

class ConsoleLargePiece : public testing::TestWithParam<LargeCase> {};

// When a piece cannot fit beside the old text, all the old text is dropped, the change starts at 0
// and every stored byte counts as appended.
TEST_P(ConsoleLargePiece, KeepsOnlyItsNewestTextThatFits) {
    ConsoleText text(8192);
    text.append(GetParam().before);
    const size_t length_before = text.length();

    const AppendResult result = text.append(GetParam().piece);

    EXPECT_EQ(readable(text.text()), GetParam().kept);
    EXPECT_LE(text.length(), text.maxLength());
    EXPECT_TRUE(text.invariantHolds());
    EXPECT_EQ(result.dropped_bytes, length_before);
    EXPECT_EQ(result.first_changed_line, 0u);
    EXPECT_EQ(result.appended_bytes, text.length());
}

std::vector<LargeCase> largeCases() {
    const std::string console_sized = numberedLines(128, 64); // 8192 bytes
    const std::string run = letterRun(10000);
    const std::string long_line = letterRun(9000);
    std::string crlf_lines; // 8192 bytes, 6144 once CR is dropped
    std::string ab_lines;
    for (int i = 0; i < 2048; ++i) {
        crlf_lines += "ab\r\n";
        ab_lines += "ab\n";
    }
    std::string with_nul = letterRun(20000);
    with_nul[5000] = '\0';
    // An ended too-long line keeps 8174 letters plus its NUL; after "head" the 9000-letter line
    // cannot fit, so only "tail" remains; the CRLF lines shrink to 6144 bytes once filtered and
    // fit whole; a NUL at 5000 cuts the piece before its size is checked.
    return {
        // 8175 bytes fit: 127 whole lines of 64 bytes.
        {"PieceOfConsoleSizeKeepsNewestWholeLines", "", console_sized, console_sized.substr(64)},
        {"OlderTextIsDropped", "old line\n", console_sized, console_sized.substr(64)},
        {"PieceOfMaxLengthFitsWhole", "", run.substr(0, 8175), run.substr(0, 8175)},
        {"LineLongerThanConsoleKeepsItsNewestBytes", "", run, run.substr(10000 - 8175)},
        {"EndedLineLongerThanConsoleKeepsItsNewestBytes", "", run + "\r\n",
         run.substr(10000 - 8174) + "\n"},
        {"ShortLineAfterATooLongOne", "head\n", "head\n" + long_line + "\ntail", "tail"},
        {"LinesThatFitOnceCrIsDropped", "x\n", crlf_lines, ab_lines},
        {"NulEndsTheTextBeforeItIsMeasured", "", with_nul, with_nul.substr(0, 5000)},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleLargePiece, testing::ValuesIn(largeCases()),
                         [](const testing::TestParamInfo<LargeCase>& info) {
                             return info.param.name;
                         });

// --- the invariant under any sequence of appends ----------------------------

std::string filtered(std::string_view input) {
    // Models the filtering of append for comparing with what the text keeps: it stops at a NUL,
    // turns LF into NUL and drops CR, ESC (27) and the unit separator (31).
    std::string out;
    for (const char c : input) {
        if (c == '\0') {
            break;
        }
        if (c == '\n') {
            out += '\0';
        } else if (c != '\r' && c != 27 && c != 31) {
            out += c;
        }
    }
    return out;
}

class ConsoleInvariant : public testing::TestWithParam<size_t> {};

TEST_P(ConsoleInvariant, HoldsAndTheTextIsAlwaysTheNewestOfAllWritten) {
    ConsoleText text(GetParam());
    // Seeded with the capacity, so each instance replays the same sequence.
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    const std::string alphabet = "abcdefghij   \n\n\r\x1b\x1f\x04";
    std::string written; // everything appended so far as the buffer holds it (its newest part)
    for (int step = 0; step < 400; ++step) {
        size_t size = 0;
        // Sizes mix pieces near the capacity, pieces of 7000 to 8999 bytes, medium pieces of 100
        // to 3099 and, in three cases of eight, pieces under 40 bytes.
        switch (random() % 8) {
        case 0:
            size = GetParam() - 100 + random() % 5000;
            break;
        case 1:
        case 2:
            size = 7000 + random() % 2000;
            break;
        case 3:
        case 4:
            size = 100 + random() % 3000;
            break;
        default:
            size = random() % 40;
            break;
        }
        std::string piece;
        for (size_t i = 0; i < size; ++i) {
            // About one byte in 3000 is a NUL, which cuts that piece short.
            piece += random() % 3000 == 0 ? '\0' : alphabet[random() % alphabet.size()];
        }
        const size_t length_before = text.length();
        const std::string added = filtered(piece);

        const AppendResult result = text.append(piece);

        ASSERT_TRUE(text.invariantHolds()) << "step " << step;
        ASSERT_LE(text.length(), text.maxLength());
        // The new length is the old one minus the dropped bytes plus the appended ones.
        ASSERT_EQ(text.length(), length_before - result.dropped_bytes + result.appended_bytes);
        written += added;
        // Past three capacities the model keeps its last two, still more than the text can hold,
        // so the suffix check stays valid.
        if (written.size() > 3 * GetParam()) {
            written.erase(0, written.size() - 2 * GetParam());
        }
        ASSERT_TRUE(std::string_view(written).ends_with(text.text())) << "step " << step;
        if (result.appended_bytes < added.size()) {
            // Only part of the piece fitted: nothing older may remain.
            ASSERT_EQ(text.length(), result.appended_bytes) << "step " << step;
        }
        const size_t changed = result.first_changed_line;
        // The first changed line is no later than where the appended bytes start, and it is a line
        // start.
        ASSERT_LE(changed, text.length() - result.appended_bytes);
        ASSERT_TRUE(changed == 0 || text.data()[changed - 1] == '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, ConsoleInvariant, testing::Values(8192, 10000, 65280),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "Capacity" + std::to_string(info.param);
                         });

// --- line access ------------------------------------------------------------

struct LinesCase {
    const char* name;
    std::string input;
    std::vector<ConsoleLine> lines;
};

class ConsoleLineAccess : public testing::TestWithParam<LinesCase> {};

// Each line is reported with its start offset; lineStart of a line's end offset, where its NUL
// sits, gives back that start, and lastLine is 0 for an empty text.
TEST_P(ConsoleLineAccess, ListsEveryLineWithItsOffset) {
    ConsoleText text(8192);
    text.append(GetParam().input);
    const std::vector<ConsoleLine>& expected = GetParam().lines;
    EXPECT_EQ(collect(text.lines()), expected);
    EXPECT_EQ(text.lineCount(), expected.size());
    EXPECT_EQ(text.lastLine(), expected.empty() ? 0 : expected.back().offset);
    for (const ConsoleLine& line : expected) {
        EXPECT_EQ(text.lineAt(line.offset), line);
        EXPECT_EQ(text.lineStart(line.offset + line.text.size()), line.offset);
    }
}

// In "one\n\nthree" the empty line sits at 4 and "three" at 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleLineAccess,
    testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"UnfinishedLine", "abc", {{0, "abc"}}},
                    LinesCase{"EndedLines", "a\nbc\n", {{0, "a"}, {2, "bc"}}},
                    LinesCase{
                        "EmptyLineInside", "one\n\nthree", {{0, "one"}, {4, ""}, {5, "three"}}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

// lines(5) begins with the line holding offset 5; nextLine of the last line gives the text length,
// previousLine of 0 stays 0, and lineStart past the end gives the last line.
TEST(ConsoleLineAccess, WalksForwardAndBackFromAnyOffset) {
    ConsoleText text(8192);
    text.append("one\ntwo\n\nfour");
    EXPECT_EQ(collect(text.lines(5)), (std::vector<ConsoleLine>{{4, "two"}, {8, ""}, {9, "four"}}));
    EXPECT_EQ(text.nextLine(0), 4u);
    EXPECT_EQ(text.nextLine(8), 9u);
    EXPECT_EQ(text.nextLine(9), text.length());
    EXPECT_EQ(text.previousLine(9), 8u);
    EXPECT_EQ(text.previousLine(4), 0u);
    EXPECT_EQ(text.previousLine(0), 0u);
    EXPECT_EQ(text.lineStart(text.length() + 100), 9u);
}

} // namespace
} // namespace sonavirex
