/*
 * Tests exporting a console's text to a file. crlfLines turns the NUL-ended lines into CRLF-ended
 * ones and ends an unfinished last line too. exportConsole writes into an absolute folder under a
 * name from an ExportNameSource, by default 16 uppercase hex digits and ".TXT", creating a new
 * regular file with mode 0600 and passing over any name already taken by a file or a link; on
 * failure it returns no path and logs why. exportFieldConsole also replaces field placeholders by
 * the text a FieldTable holds for them.
 */
#include "infra/console/console_export.h"
#include "infra/console/field_placeholder.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::readFileText;
using test::TempFolder;
using test::writeFileText;

// Hands out the given names in turn, then the last one again.
ExportNameSource namesInTurn(std::vector<std::string> names) {
    // The lambda owns the list and a counter and is mutable, so the counter advances across calls;
    // once past the end it keeps returning the last name.
    return [names = std::move(names), next = size_t{0}]() mutable {
        const std::string& name = names[std::min(next, names.size() - 1)];
        ++next;
        return name;
    };
}

// lstat does not follow links, so a dangling link counts as existing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// --- line ends ------------------------------------------------------------------

struct CrlfCase {
    const char* name;
    std::string console_text;
    std::string file_text;
};

class ConsoleExportLines : public testing::TestWithParam<CrlfCase> {};

// An empty text stays empty, while each NUL and a trailing unfinished line become one CRLF.
TEST_P(ConsoleExportLines, EveryLineEndsWithCrLf) {
    EXPECT_EQ(crlfLines(GetParam().console_text), GetParam().file_text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleExportLines,
    testing::Values(CrlfCase{"Empty", "", ""}, CrlfCase{"UnfinishedLine", "a", "a\r\n"},
                    CrlfCase{"EndedLine", std::string("a\0", 2), "a\r\n"},
                    CrlfCase{"EndedAndUnfinished", std::string("a\0b", 3), "a\r\nb\r\n"},
                    CrlfCase{"EmptyLines", std::string("\0\0", 2), "\r\n\r\n"}),
    [](const testing::TestParamInfo<CrlfCase>& info) { return info.param.name; });

// --- files ----------------------------------------------------------------------

class ConsoleExport : public testing::Test {
protected:
    // The console stores each line end as one NUL, so LF and CRLF both give a single CRLF in the
    // file, and the unfinished "third" gets one too.
    void SetUp() override { text.append("first\nsecond\r\nthird"); }

    TempFolder folder;
    ConsoleText text{8192};
    const std::string expected = "first\r\nsecond\r\nthird\r\n";
};

// A random name has exactly 20 bytes, 16 uppercase hex digits and ".TXT"; the first byte outside
// the hex set must be the dot at index 16.
bool isRandomName(const std::string& name) {
    if (name.size() != 20 || name.substr(16) != ".TXT") {
        return false;
    }
    return name.find_first_not_of("0123456789ABCDEF") == 16;
}

// Without a name source the default random name is used, directly inside the folder.
TEST_F(ConsoleExport, WritesTheWholeTextToANewPrivateFileWithARandomName) {
    const std::optional<std::string> path = exportConsole(folder.path(), text);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->substr(0, folder.path().size() + 1), folder.path() + "/");
    EXPECT_TRUE(isRandomName(path->substr(folder.path().size() + 1))) << *path;
    EXPECT_EQ(readFileText(*path), expected);
    struct stat status {};
    ASSERT_EQ(::stat(path->c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The second export gets another name and leaves the first file as it was.
TEST_F(ConsoleExport, TwoExportsNeverShareAFile) {
    const std::optional<std::string> first = exportConsole(folder.path(), text);
    // The LF ends the unfinished "third", and "fourth" follows as a new line.
    text.append("\nfourth\n");
    const std::optional<std::string> second = exportConsole(folder.path(), text);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFileText(*first), expected);
    EXPECT_EQ(readFileText(*second), expected + "fourth\r\n");
}

// A placeholder with text in the table is replaced by that text; one with no entry is written as
// "?".
TEST_F(ConsoleExport, ReplacesFieldPlaceholdersByTheirText) {
    FieldTable fields;
    fields.setField(0x500000001, "-3.2 dB", 2);
    ConsoleText field_text(8192);
    field_text.append("peak " + fieldPlaceholder(0x500000001) + "\nnext " +
                      fieldPlaceholder(0x500000002) + "\n");
    const std::optional<std::string> path = exportFieldConsole(folder.path(), field_text, fields);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(readFileText(*path), "peak -3.2 dB\r\nnext ?\r\n");
}

// A name that is taken, by whatever kind of entry, is left alone and the next
// name is used.
enum class Taken { File, LinkToFile, DanglingLink };

class ConsoleExportTakenName : public ConsoleExport, public testing::WithParamInterface<Taken> {};

// The first name is taken by a file, a link to a file or a dangling link; the export must move on
// to FREE.TXT without writing through the link or creating its target.
TEST_P(ConsoleExportTakenName, IsNeverOpenedAndTheNextNameIsUsed) {
    TempFolder elsewhere;
    const std::string taken = folder.file("TAKEN.TXT");
    const std::string target = elsewhere.file("target");
    switch (GetParam()) {
    case Taken::File:
        writeFileText(taken, "keep");
        break;
    case Taken::LinkToFile:
        writeFileText(target, "keep");
        ASSERT_EQ(::symlink(target.c_str(), taken.c_str()), 0);
        break;
    case Taken::DanglingLink:
        ASSERT_EQ(::symlink(target.c_str(), taken.c_str()), 0);
        break;
    }

    const std::optional<std::string> path =
        exportConsole(folder.path(), text, namesInTurn({"TAKEN.TXT", "FREE.TXT"}));

    EXPECT_EQ(path, folder.file("FREE.TXT"));
    EXPECT_EQ(readFileText(folder.file("FREE.TXT")), expected);
    EXPECT_EQ(readFileText(taken), GetParam() == Taken::DanglingLink ? "" : "keep");
    EXPECT_EQ(exists(target), GetParam() == Taken::LinkToFile); // a dangling one stays dangling
}

INSTANTIATE_TEST_SUITE_P(Entries, ConsoleExportTakenName,
                         testing::Values(Taken::File, Taken::LinkToFile, Taken::DanglingLink),
                         [](const testing::TestParamInfo<Taken>& info) {
                             switch (info.param) {
                             case Taken::File:
                                 return "File";
                             case Taken::LinkToFile:
                                 return "LinkToFile";
                             case Taken::DanglingLink:
                                 break;
                             }
                             return "DanglingLink";
                         });

// --- failures -------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::string folder; // relative to the test folder when it starts with "+"
    std::vector<std::string> names;
    std::string logged;
};

class ConsoleExportFailure : public ConsoleExport,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(ConsoleExportFailure, GivesNoPathAndSaysWhyInTheLog) {
    const FailureCase& failure = GetParam();
    // A folder starting with "+" lies inside the test folder, and "+" alone is the test folder
    // itself.
    const std::string where = failure.folder.starts_with("+")
                                  ? folder.path() + "/" + failure.folder.substr(1)
                                  : failure.folder;
    writeFileText(folder.file("TAKEN.TXT"), "keep");
    test::LogCapture log;

    // An empty names list uses the default random names.
    const std::optional<std::string> path =
        failure.names.empty() ? exportConsole(where, text)
                              : exportConsole(where, text, namesInTurn(failure.names));

    EXPECT_FALSE(path.has_value());
    EXPECT_NE(log.waitForText(failure.logged).find(failure.logged), std::string::npos);
    // The existing TAKEN.TXT is left unchanged by every failed export.
    EXPECT_EQ(readFileText(folder.file("TAKEN.TXT")), "keep");
}

// EveryNameTaken keeps offering TAKEN.TXT until the export gives up; MissingFolder names a folder
// that does not exist; RelativeFolder is not absolute; NoName offers an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleExportFailure,
    testing::Values(FailureCase{"EveryNameTaken", "+", {"TAKEN.TXT"}, "no free file name in"},
                    FailureCase{"MissingFolder", "+missing", {}, "cannot create"},
                    FailureCase{"RelativeFolder", "cache", {}, "not an absolute path"},
                    FailureCase{"NoName", "+", {""}, "no file name for"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
} // namespace sonavirex
