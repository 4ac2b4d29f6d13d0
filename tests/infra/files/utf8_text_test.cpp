/*
 * Tests the UTF-8 routines on one table of named inputs. sanitizeUtf8 swaps each ill-formed part
 * of a byte string for kReplacement, and isValidUtf8 accepts only text that sanitizing leaves
 * unchanged. A round trip through utf8ToUtf16 and utf16ToUtf8 gives the same result as sanitizing.
 * Separate tests cover surrogate pairs and unpaired surrogates, and one test walks every code
 * point through both converters.
 */
#include "infra/files/utf8_text.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Repeats text count times; builds expected outputs where each byte of a rejected sequence gets
// its own replacement.
std::string times(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

struct SanitizeCase {
    const char* name;
    std::string input;
    std::string sanitized;
};

// Lets googletest print a failing case by its name instead of the bytes of its strings.
void PrintTo(const SanitizeCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Cases : public testing::TestWithParam<SanitizeCase> {};

TEST_P(Utf8Cases, IllFormedPartsBecomeOneReplacementEach) {
    const SanitizeCase& c = GetParam();
    EXPECT_EQ(sanitizeUtf8(c.input), c.sanitized);
    // A text is valid exactly when sanitizing changes nothing, and the sanitized text must itself
    // be valid.
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.sanitized);
    EXPECT_TRUE(isValidUtf8(c.sanitized));
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(c.input)), c.sanitized);
}

// A sequence cut short by the end of the text, or by a byte that cannot continue it, gives one
// replacement. Overlong forms, encoded surrogates, values above the top code point and bytes that
// never start a sequence give one replacement per byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Cases,
    testing::Values(SanitizeCase{"Empty", "", ""},
                    SanitizeCase{"Ascii", "Sonavirex 1.0", "Sonavirex 1.0"},
                    SanitizeCase{"Euro", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                    SanitizeCase{"FourBytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    SanitizeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    SanitizeCase{"ReplacementCharacterItself", kReplacement, kReplacement},
                    SanitizeCase{"CutAtTheEnd", "a\xC3", "a" + kReplacement},
                    SanitizeCase{"CutThreeByteSequence", "\xE2\x82x", kReplacement + "x"},
                    SanitizeCase{"CutFourByteSequence", "\xF0\x9F\x98", kReplacement},
                    SanitizeCase{"StrayContinuation",
                                 "a\x80"
                                 "b",
                                 "a" + kReplacement + "b"},
                    SanitizeCase{"OverlongSlash", "\xC0\xAF", times(kReplacement, 2)},
                    SanitizeCase{"OverlongThreeBytes", "\xE0\x80\xAF", times(kReplacement, 3)},
                    SanitizeCase{"EncodedSurrogate", "\xED\xA0\x80", times(kReplacement, 3)},
                    SanitizeCase{"AboveU10FFFF", "\xF4\x90\x80\x80", times(kReplacement, 4)},
                    SanitizeCase{"ByteFF", "\xFF", kReplacement},
                    SanitizeCase{"Latin1NotMapped", "Mess\xFCng", "Mess" + kReplacement + "ng"}),
    [](const testing::TestParamInfo<SanitizeCase>& info) { return std::string(info.param.name); });

TEST(Utf16, EuroSignSurvivesARoundTrip) {
    const std::u16string euro = u"\u20AC";
    const std::string utf8 = utf16ToUtf8(euro);
    EXPECT_EQ(utf8, "\xE2\x82\xAC");
    EXPECT_NE(utf8, " ");
    EXPECT_EQ(utf8ToUtf16(utf8), euro);
}

TEST(Utf16, AstralCharactersUseSurrogatePairs) {
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
    EXPECT_EQ(utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacements) {
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), kReplacement + "x");
    EXPECT_EQ(utf16ToUtf8(u"x\xDC00"), "x" + kReplacement);
    EXPECT_EQ(utf16ToUtf8(u"\xDC00\xD800"), times(kReplacement, 2)); // wrong order
}

TEST(Utf16, EveryCodePointSurvivesARoundTrip) {
    // Builds each UTF-16 form by hand and skips the surrogate range. Below 0x10000 it is one unit;
    // above, c minus 0x10000 is split into its upper and lower ten bits. For example c = 0x1F600
    // gives 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::u16string utf16;
        if (c < 0x10000) {
            utf16 += static_cast<char16_t>(c);
        } else {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        const std::string utf8 = utf16ToUtf8(utf16);
        // ASSERT stops at the first failing code point and prints it in hex, rather than reporting
        // up to a million failures.
        ASSERT_TRUE(isValidUtf8(utf8)) << std::hex << static_cast<uint32_t>(c);
        ASSERT_EQ(utf8ToUtf16(utf8), utf16) << std::hex << static_cast<uint32_t>(c);
    }
}

} // namespace
} // namespace sonavirex
