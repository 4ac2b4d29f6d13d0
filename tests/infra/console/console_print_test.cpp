/*
 * Tests consolePieces, which splits text into pieces of at most 8192 bytes in order and turns NUL
 * bytes into blanks, and consolePrint, which formats printf-style into a buffer, cuts what does
 * not fit and returns the pieces of the result.
 */
#include "infra/console/console_print.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

std::vector<size_t> sizesOf(const std::vector<std::string>& pieces) {
    std::vector<size_t> sizes;
    for (const std::string& piece : pieces) {
        sizes.push_back(piece.size());
    }
    return sizes;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        text += piece;
    }
    return text;
}

struct PieceCase {
    size_t length;
    std::vector<size_t> sizes;
};

class ConsolePieces : public testing::TestWithParam<PieceCase> {};

// Joining the pieces must give back the text unchanged, and only the last piece may be shorter
// than 8192 bytes.
TEST_P(ConsolePieces, SplitIntoAtMost8192BytesInOrder) {
    std::string text;
    for (size_t i = 0; i < GetParam().length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    const std::vector<std::string> pieces = consolePieces(text);
    EXPECT_EQ(sizesOf(pieces), GetParam().sizes);
    EXPECT_EQ(joined(pieces), text);
}

// 20000 bytes split as 8192 + 8192 + 3616.
INSTANTIATE_TEST_SUITE_P(Lengths, ConsolePieces,
                         testing::Values(PieceCase{0, {}}, PieceCase{1, {1}},
                                         PieceCase{8191, {8191}}, PieceCase{8192, {8192}},
                                         PieceCase{8193, {8192, 1}}, PieceCase{16384, {8192, 8192}},
                                         PieceCase{20000, {8192, 8192, 3616}}),
                         [](const testing::TestParamInfo<PieceCase>& info) {
                             return "Bytes" + std::to_string(info.param.length);
                         });

// NULs sit at the first and last byte and on both sides of the first piece boundary.
TEST(ConsolePieces, NulBytesBecomeBlanks) {
    std::string text(16400, 'x');
    for (const size_t at : {size_t{0}, size_t{8191}, size_t{8192}, size_t{16399}}) {
        text[at] = '\0';
    }
    std::string expected = text;
    std::replace(expected.begin(), expected.end(), '\0', ' ');

    const std::vector<std::string> pieces = consolePieces(text);
    for (const std::string& piece : pieces) {
        EXPECT_EQ(piece.find('\0'), std::string::npos);
    }
    EXPECT_EQ(joined(pieces), expected);
}

// "7:" plus 20000 bytes is cut to 16383 bytes, which split as 8192 + 8191.
TEST(ConsolePrint, FormatsIntoA16KBufferAndCutsTheRest) {
    const std::string long_text(20000, 'x');
    const std::vector<std::string> pieces = consolePrint("%d:%s", 7, long_text.c_str());
    EXPECT_EQ(sizesOf(pieces), (std::vector<size_t>{8192, 8191}));
    EXPECT_EQ(pieces.front().substr(0, 4), "7:xx");
}

// %c with 0 writes a NUL, which the pieces turn into a blank.
TEST(ConsolePrint, ANulArgumentBecomesABlank) {
    EXPECT_EQ(consolePrint("a%cb\n", 0), std::vector<std::string>{"a b\n"});
}

TEST(ConsolePrint, OutsideTextPassedAsArgumentIsNotInterpreted) {
    const std::string outside = "100% %s %n\n";
    EXPECT_EQ(consolePrint("%s", outside.c_str()), std::vector<std::string>{outside});
}

// An empty result gives an empty list, not one empty piece.
TEST(ConsolePrint, EmptyTextGivesNoPiece) {
    EXPECT_TRUE(consolePrint("%s", "").empty());
}

} // namespace
} // namespace sonavirex
