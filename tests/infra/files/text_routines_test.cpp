/*
 * Checks the ASCII case-insensitive helpers against tables of inputs. Each row goes through
 * equalsIgnoringCase, its length-limited form, startsWithIgnoringCase or findIgnoringCase, and the
 * result is compared with the expected one. The rows show that only letters fold, while
 * punctuation pairs, multibyte sequences and embedded NUL bytes compare as stored.
 */
#include "infra/files/text_routines.h"

#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Each row is checked in both argument orders, so the comparison must be symmetric.
struct EqualityCase {
    std::string a;
    std::string b;
    bool equal;
};

TEST(EqualsIgnoringCase, FoldsOnlyAsciiLetters) {
    const EqualityCase cases[] = {
        {"abc", "ABC", true},
        {"Sonavirex.INI", "sONAVIREX.ini", true},
        {"a1_-z", "A1_-Z", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"[", "{", false}, // 0x5B and 0x7B differ only in bit 5, like A and a
        {"@", "`", false},
        {"^", "~", false},
        {"\xC3\xA4", "\xC3\x84", false}, // a-umlaut and A-umlaut: not ASCII
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "a", false},
    };
    for (const EqualityCase& c : cases) {
        // Labels a failure with the row's texts, since the loop gives no other hint of which row
        // failed.
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
    }
}

// A text shorter than length is compared up to its end, and then both texts must end at the same
// point.
struct PrefixCase {
    std::string a;
    std::string b;
    size_t length;
    bool equal;
};

TEST(EqualsIgnoringCase, ComparesAPrefixOfTheGivenLength) {
    const PrefixCase cases[] = {
        {"SXProj.a", "sxproj.b", 6, true},
        {"SXProj.a", "sxproj.b", 8, false},
        {"abc", "abd", 2, true},
        {"abc", "abd", 3, false},
        {"ab", "AB", 5, true},   // both end before the length
        {"ab", "abc", 5, false}, // one ends earlier
        {"ab", "abc", 2, true},
        {"x", "y", 0, true},
        {"[x", "{x", 1, false},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b + " | " + std::to_string(c.length));
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b, c.length), c.equal);
    }
}

// An empty prefix always matches; a prefix longer than the text never does, even when the text is
// its start.
TEST(StartsWithIgnoringCase, NeedsTheWholePrefix) {
    EXPECT_TRUE(startsWithIgnoringCase("HTTPS://host", "https://"));
    EXPECT_TRUE(startsWithIgnoringCase("abc", ""));
    EXPECT_FALSE(startsWithIgnoringCase("http", "https"));
    EXPECT_FALSE(startsWithIgnoringCase("{bc", "[b"));
}

// position is the byte offset of the first match, or -1; an empty needle gives -1, even in an
// empty range.
struct FindCase {
    std::string range;
    std::string needle;
    ptrdiff_t position;
};

TEST(FindIgnoringCase, GivesTheFirstOccurrenceInAByteRange) {
    const FindCase cases[] = {
        {"Hello World", "WORLD", 6},
        {"xxAbAB", "ab", 2},
        {"abcABC", "cA", 2},
        {"abc", "ABC", 0},
        {"abc", "bcd", -1},
        {"aaa", "AAAA", -1},
        {"[x", "{x", -1},
        {std::string("a\0Bc", 4), "bc", 2}, // a range, not a NUL-terminated text
        {"", "a", -1},
        {"", "", -1},
        {"abc", "", -1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.range + " | " + c.needle);
        EXPECT_EQ(findIgnoringCase(c.range, c.needle), c.position);
    }
}

} // namespace
} // namespace sonavirex
