/*
 * Tests preparePath, which turns a raw path or a file: address into the text handed to the system,
 * or into a PathRefusal reason, and preparePathOrLog, which returns an optional and logs the
 * reason on refusal. Plain paths pass unchanged, percent signs included; only file: addresses have
 * their host checked and their escapes decoded. Length limits come from NAME_MAX and PATH_MAX and
 * are measured on the decoded text.
 */
#include "infra/files/prepared_path.h"
#include "support/datagram_listener.h"

#include <climits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// "/" followed by names of at most 200 bytes, total_bytes long.
std::string syntheticPath(size_t total_bytes) {
    std::string path;
    // Each round adds '/' plus up to 200 bytes, and the last round adds only what is left: 450
    // gives 201, then 402, then left = 450 - 402 - 1 = 47, ending at exactly 450.
    while (path.size() < total_bytes) {
        const size_t left = total_bytes - path.size() - 1;
        path += '/';
        path.append(left < 200 ? left : 200, 'n');
    }
    return path;
}

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

struct PathCase {
    const char* name;
    std::string raw;
    std::string expected; // empty when refused
    PathRefusal refusal;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparePathCases : public testing::TestWithParam<PathCase> {};

TEST_P(PreparePathCases, GivesThePathTheSystemSees) {
    const PreparedPath prepared = preparePath(GetParam().raw);
    // The refusal is compared first, and its text is printed on a mismatch.
    EXPECT_EQ(prepared.refusal, GetParam().refusal) << pathRefusalText(prepared.refusal);
    EXPECT_EQ(prepared.path, GetParam().expected);
}

const PathCase kPathCases[] = {
    {"PlainAbsolute", "/tmp/a b.txt", "/tmp/a b.txt", PathRefusal::None},
    {"PlainRelative", "records/x.SXA", "records/x.SXA", PathRefusal::None},
    {"PlainPathKeepsPercentSigns", "/tmp/100%25/a%20b", "/tmp/100%25/a%20b", PathRefusal::None},
    {"Utf8BytesPassThrough", "/tmp/Mess\xC3\xBCng.SXA", "/tmp/Mess\xC3\xBCng.SXA",
     PathRefusal::None},
    {"FileSchemeWithEmptyHost", "file:///tmp/x", "/tmp/x", PathRefusal::None},
    {"FileSchemeInAnyCase", "FiLe:///tmp/x", "/tmp/x", PathRefusal::None},
    {"FileSchemeWithLocalhost", "file://localhost/tmp/x", "/tmp/x", PathRefusal::None},
    {"LocalhostInAnyCase", "file://LocalHost/tmp/x", "/tmp/x", PathRefusal::None},
    {"PercentEscapedBlank", "file:///tmp/a%20b", "/tmp/a b", PathRefusal::None},
    {"PercentEscapedUtf8", "file:///tmp/%E2%82%AC.txt", "/tmp/\xE2\x82\xAC.txt", PathRefusal::None},
    {"LowerCaseHexDigits", "file:///tmp/%c3%a9", "/tmp/\xC3\xA9", PathRefusal::None},
    {"EscapedPercentSign", "file:///tmp/100%25", "/tmp/100%", PathRefusal::None},
    {"RemoteHost", "file://server/share/x", "", PathRefusal::NetworkPath},
    {"HostThatOnlyStartsLikeLocalhost", "file://localhostile/x", "", PathRefusal::NetworkPath},
    {"LocalhostWithoutPath", "file://localhost", "", PathRefusal::NetworkPath},
    {"SchemeAlone", "file://", "", PathRefusal::Empty},
    {"Empty", "", "", PathRefusal::Empty},
    {"EscapeCutShort", "file:///tmp/a%2", "", PathRefusal::BadEscape},
    {"PercentSignAtTheEnd", "file:///tmp/a%", "", PathRefusal::BadEscape},
    {"EscapeWithoutHexDigits", "file:///tmp/%zz", "", PathRefusal::BadEscape},
    {"EscapedNul", "file:///tmp/a%00b", "", PathRefusal::EmbeddedNul},
    {"RawNul", std::string("/tmp/a\0b", 8), "", PathRefusal::EmbeddedNul},
    {"LongestName", "/tmp/" + std::string(NAME_MAX, 'x'), "/tmp/" + std::string(NAME_MAX, 'x'),
     PathRefusal::None},
    {"NameOneByteTooLong", "/tmp/" + std::string(NAME_MAX + 1, 'x') + "/y", "",
     PathRefusal::NameTooLong},
    {"LongestPath", syntheticPath(PATH_MAX - 1), syntheticPath(PATH_MAX - 1), PathRefusal::None},
    {"PathOneByteTooLong", syntheticPath(PATH_MAX), "", PathRefusal::TooLong},
    {"LengthCountsAfterDecoding", "file://" + repeated("/%61%61", 1000), repeated("/aa", 1000),
     PathRefusal::None},
};

INSTANTIATE_TEST_SUITE_P(Paths, PreparePathCases, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreparePathOrLog, LogsWhyAPathWasRefused) {
    test::LogCapture capture;
    EXPECT_FALSE(preparePathOrLog("file://server/share/x").has_value());
    // The log line gives the reason and quotes the raw text as it was passed in, ending with CR
    // LF.
    EXPECT_NE(capture.waitForText("'file://server/share/x'")
                  .find("Path refused (network path): 'file://server/share/x'\r\n"),
              std::string::npos);
}

TEST(PreparePathOrLog, GivesTheDecodedPathWithoutLogging) {
    test::LogCapture capture;
    EXPECT_EQ(preparePathOrLog("file:///tmp/a%20b").value_or(""), "/tmp/a b");
    // An accepted path leaves the log empty.
    EXPECT_EQ(capture.text(), "");
}

} // namespace
} // namespace sonavirex
