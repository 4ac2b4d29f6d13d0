/*
 * Tests the field placeholder format, the id counter and FieldTable, which stores a short text and
 * a colour pair for each id and expands placeholders inside larger text. A placeholder is the
 * four-byte kMark followed by sixteen upper-case hex digits of a 64-bit id, and FieldIdCounter
 * builds those ids from a serial and a running count. The tests set fields with setField(id, text,
 * kind) and read them back with find(). They then check how text is cut, which colours each kind
 * and palette select, and how expand() replaces each placeholder with the field's current text or
 * with "?".
 */
#include "infra/console/field_id_counter.h"
#include "infra/console/field_placeholder.h"
#include "infra/console/field_table.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Every placeholder begins with these four bytes, and the cases below build both well-formed and
// broken placeholders from it.
const std::string kMark = "\x04\x04\x04\x04";

// --- placeholders and ids ---------------------------------------------------

struct PlaceholderCase {
    uint64_t id;
    const char* digits;
};

class FieldPlaceholder : public testing::TestWithParam<PlaceholderCase> {};

// Four mark bytes plus sixteen digits make 20 bytes. Parsing must return the same id and stop at
// the end of the placeholder, ignoring any text that follows.
TEST_P(FieldPlaceholder, IsTheMarkAndSixteenUpperCaseHexDigits) {
    const std::string placeholder = fieldPlaceholder(GetParam().id);
    EXPECT_EQ(placeholder, kMark + GetParam().digits);
    EXPECT_EQ(placeholder.size(), kFieldPlaceholderBytes);
    EXPECT_EQ(parseFieldPlaceholder(placeholder), GetParam().id);
    EXPECT_EQ(parseFieldPlaceholder(placeholder + "more text"), GetParam().id);
}

// The cases cover zero, the largest id and digits that mix letters and numbers, so leading zeros
// are kept and every hex letter is written in upper case.
INSTANTIATE_TEST_SUITE_P(Ids, FieldPlaceholder,
                         testing::Values(PlaceholderCase{0, "0000000000000000"},
                                         PlaceholderCase{0x0123456789ABCDEF, "0123456789ABCDEF"},
                                         PlaceholderCase{0xDEADBEEF00000001, "DEADBEEF00000001"},
                                         PlaceholderCase{UINT64_MAX, "FFFFFFFFFFFFFFFF"}),
                         [](const testing::TestParamInfo<PlaceholderCase>& info) {
                             return std::string("Id") + info.param.digits;
                         });

// Every input here must be rejected: an empty string, a bare mark, fifteen digits, lower-case
// digits, a non-hex G, a three-byte mark, and a valid placeholder after one blank. The last case
// shows that parsing only starts at the first byte.
TEST(FieldPlaceholder, OnlyACompleteUpperCasePlaceholderParses) {
    for (const std::string& text :
         {std::string(), kMark, kMark + "0123456789ABCDE", kMark + "0123456789abcdef",
          kMark + "0123456789ABCDEG", "\x04\x04\x04" + std::string("0123456789ABCDEF"),
          " " + kMark + "0123456789ABCDEF"}) {
        EXPECT_FALSE(parseFieldPlaceholder(text).has_value()) << text;
    }
}

// The serial fills the high 32 bits and the count fills the low 32. The first next() returns count
// 1, so serial 0xDEADBEEF gives 0xDEADBEEF00000001 and then ...02, and serialOf and countOf split
// an id back into those halves.
TEST(FieldIdCounter, PutsTheSerialHighAndARunningCountLow) {
    FieldIdCounter counter(0xDEADBEEF);
    EXPECT_EQ(counter.next(), 0xDEADBEEF00000001u);
    const uint64_t second = counter.next();
    EXPECT_EQ(second, 0xDEADBEEF00000002u);
    EXPECT_EQ(FieldIdCounter::serialOf(second), 0xDEADBEEFu);
    EXPECT_EQ(FieldIdCounter::countOf(second), 2u);
    EXPECT_NE(FieldIdCounter(7).next(), FieldIdCounter(8).next());
}

// Four threads take 2000 ids each from one shared counter, and all 8000 must be distinct.
TEST(FieldIdCounter, IdsFromManyThreadsAreAllDifferent) {
    FieldIdCounter counter(42);
    constexpr int kThreads = 4;
    constexpr int kIds = 2000;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own vector, and ids is sized before any thread starts,
        // so the captured reference stays valid without a lock.
        threads.emplace_back([&counter, &mine = ids[t]] {
            for (int i = 0; i < kIds; ++i) {
                mine.push_back(counter.next());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<uint64_t> distinct;
    for (const std::vector<uint64_t>& mine : ids) {
        distinct.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(distinct.size(), size_t{kThreads * kIds});
}

// --- field text ---------------------------------------------------------------

struct FieldTextCase {
    const char* name;
    std::string text;
    std::string stored;
};

class FieldText : public testing::TestWithParam<FieldTextCase> {};

// setField keeps at most 127 bytes, turns control bytes into blanks and stops at a NUL. The strlen
// check shows that the stored text is NUL-terminated.
TEST_P(FieldText, IsCutTo127BytesOnOneLine) {
    FieldTable fields;
    fields.setField(1, GetParam().text, 1);
    const FieldRecord* field = fields.find(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::string(field->text, field->length), GetParam().stored);
    EXPECT_EQ(std::strlen(field->text), field->length);
    EXPECT_EQ(field->id, 1u);
}

// With 126 'a' bytes, the two-byte sequence would end at byte 128, so both of its bytes are
// dropped and 126 bytes remain; with 125 bytes it ends exactly at 127 and stays. The mark byte
// 0x04 also becomes a blank, so stored text can never contain a mark.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldText,
    testing::Values(FieldTextCase{"Short", "12.5 dB", "12.5 dB"},
                    FieldTextCase{"Exactly127", std::string(127, 'x'), std::string(127, 'x')},
                    FieldTextCase{"Of128", std::string(128, 'x'), std::string(127, 'x')},
                    FieldTextCase{"Of300", std::string(300, 'x'), std::string(127, 'x')},
                    FieldTextCase{"TwoByteCharacterFits", std::string(125, 'a') + "\xC3\xA9",
                                  std::string(125, 'a') + "\xC3\xA9"},
                    FieldTextCase{"TwoByteCharacterAcrossTheCutGoesWhole",
                                  std::string(126, 'a') + "\xC3\xA9", std::string(126, 'a')},
                    FieldTextCase{"ControlBytesBecomeBlanks",
                                  "a\nb\tc\x04"
                                  "d",
                                  "a b c d"},
                    FieldTextCase{"NulEndsTheText", std::string("ab\0cd", 5), "ab"}),
    [](const testing::TestParamInfo<FieldTextCase>& info) { return info.param.name; });

// --- colours ------------------------------------------------------------------

struct ColourCase {
    const char* name;
    bool light;
    int kind;
    ColourPair colours;
};

class FieldColours : public testing::TestWithParam<ColourCase> {};

// Kind 1 selects the normal pair and kind 2 the highlighted pair. Every other kind tried here (0,
// -1, 3 and 7) selects the finished pair.
TEST_P(FieldColours, KindSelectsOneOfThreePairs) {
    FieldTable fields(fieldPalette(GetParam().light));
    fields.setField(9, "v", GetParam().kind);
    EXPECT_EQ(fields.find(9)->colours, GetParam().colours);
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kDarkGreen = 0x006400;
constexpr uint32_t kLightMagenta = 0xFF80FF;

// In both palettes, the finished pair is the highlighted pair with its two colours swapped. For
// example, light {white, dark green} becomes {dark green, white}.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldColours,
    testing::Values(ColourCase{"LightNormal", true, 1, {kWhite, kBlack}},
                    ColourCase{"LightHighlighted", true, 2, {kWhite, kDarkGreen}},
                    ColourCase{"LightFinished", true, 3, {kDarkGreen, kWhite}},
                    ColourCase{"LightKind0IsFinished", true, 0, {kDarkGreen, kWhite}},
                    ColourCase{"LightNegativeKindIsFinished", true, -1, {kDarkGreen, kWhite}},
                    ColourCase{"DarkNormal", false, 1, {kBlack, kWhite}},
                    ColourCase{"DarkHighlighted", false, 2, {kBlack, kLightMagenta}},
                    ColourCase{"DarkFinished", false, 7, {kLightMagenta, kBlack}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// The console pair is the light normal pair on a light background and its reverse on a dark one.
// The grey cases place the cut between 0x7F and 0x80 per channel, and pure blue counts as dark
// while yellow counts as light.
TEST(FieldColours, ConsoleColoursFollowTheApplicationBackground) {
    EXPECT_EQ(fieldPalette(isLightColour(0xF0F0F0)).console, (ColourPair{kWhite, kBlack}));
    EXPECT_EQ(fieldPalette(isLightColour(0x202124)).console, (ColourPair{kBlack, kWhite}));
    EXPECT_TRUE(isLightColour(0x808080));
    EXPECT_FALSE(isLightColour(0x7F7F7F));
    EXPECT_FALSE(isLightColour(0x0000FF)); // saturated blue is dark
    EXPECT_TRUE(isLightColour(0xFFFF00));
}

// setPalette recolours fields that are already stored according to the kind each was set with, and
// later setField calls use the new palette.
TEST(FieldColours, AStyleChangeRecoloursEveryField) {
    FieldTable fields(fieldPalette(true));
    fields.setField(1, "a", 1);
    fields.setField(2, "b", 2);
    fields.setPalette(fieldPalette(false));
    EXPECT_EQ(fields.find(1)->colours, (ColourPair{kBlack, kWhite}));
    EXPECT_EQ(fields.find(2)->colours, (ColourPair{kBlack, kLightMagenta}));
    fields.setField(3, "c", 3);
    EXPECT_EQ(fields.find(3)->colours, (ColourPair{kLightMagenta, kBlack}));
}

// --- expansion ----------------------------------------------------------------

constexpr uint64_t kGain = 0x0000000100000001;
constexpr uint64_t kState = 0x0000000100000002;

class FieldExpansion : public testing::Test {
protected:
    // Every expansion test starts with two fields: the gain as kind 1 and the state as kind 3.
    void SetUp() override {
        fields.setField(kGain, "12.5 dB", 1);
        fields.setField(kState, "done", 3);
    }
    FieldTable fields;
};

struct ExpandCase {
    const char* name;
    std::string text;
    std::string expanded;
};

class FieldExpansionCases : public FieldExpansion,
                            public testing::WithParamInterface<ExpandCase> {};

TEST_P(FieldExpansionCases, ReplacesEveryPlaceholderByItsText) {
    EXPECT_EQ(fields.expand(GetParam().text), GetParam().expanded);
}

const std::string kGainPlaceholder = fieldPlaceholder(kGain);
const std::string kUnknownPlaceholder = fieldPlaceholder(0x99);

// A placeholder for an unknown id is consumed whole and becomes "?". A mark that is not followed
// by sixteen upper-case digits becomes "?" and the bytes after it stay as plain text, so "x" plus
// the first 14 bytes of the gain placeholder gives "x?0000000100". NUL bytes pass through, so
// "a\0", the field and "\0b" expand to 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldExpansionCases,
    testing::Values(
        ExpandCase{"PlainText", "no fields here", "no fields here"},
        ExpandCase{"OneField", "gain " + kGainPlaceholder + " now", "gain 12.5 dB now"},
        ExpandCase{"AdjacentFields", kGainPlaceholder + fieldPlaceholder(kState), "12.5 dBdone"},
        ExpandCase{"AcrossLines", std::string("a\0", 2) + kGainPlaceholder + std::string("\0b", 2),
                   std::string("a\0"
                               "12.5 dB\0b",
                               11)},
        ExpandCase{"UnknownId", "[" + kUnknownPlaceholder + "]", "[?]"},
        ExpandCase{"LowerCaseDigits", kMark + "00000001000000ab", "?00000001000000ab"},
        ExpandCase{"CutShortAtTheEnd", std::string("x").append(kGainPlaceholder, 0, 14),
                   "x?0000000100"},
        ExpandCase{"BareMarkAtTheEnd", "x" + kMark, "x?"}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

// expand looks the text up at call time, so an updated field shows its newest text.
TEST_F(FieldExpansion, ShowsTheCurrentTextOfAnUpdatedField) {
    fields.setField(kGain, "13.0 dB", 2);
    EXPECT_EQ(fields.expand(kGainPlaceholder), "13.0 dB");
}

TEST_F(FieldExpansion, APlaceholderCutByTheEndOfTheTextIsNotReadPastIt) {
    // The bytes after the end would complete the placeholder.
    const std::string full = "x" + kGainPlaceholder;
    // full is 21 bytes long, so every cut from 1 to 20 bytes is tried, and none of them may
    // produce the gain's text.
    for (size_t length = 1; length < full.size(); ++length) {
        EXPECT_EQ(fields.expand(std::string_view(full).substr(0, length)).find("12.5"),
                  std::string::npos);
        // An exact-size copy lets the address sanitizer see any read past it.
        auto exact = std::make_unique<char[]>(length);
        std::memcpy(exact.get(), full.data(), length);
        fields.expand(std::string_view(exact.get(), length));
    }
}

} // namespace
} // namespace sonavirex
