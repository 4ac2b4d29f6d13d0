/*
 * Table-driven tests of the path helpers: each NameCase gives one path with the expected results
 * of fileExtension, fileExtensionUpper, fileTitle and pathWithoutExtension. The extension
 * functions write into an out string and return an index, and each test seeds that string with
 * other text so that a function which leaves it untouched fails. Separate tests cover the
 * extension length cap and fileName.
 */
#include "infra/files/path_routines.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

struct NameCase {
    const char* name;
    std::string path;
    std::string extension;
    std::string extension_upper;
    // Index of the extension's dot, or the path's length when there is no extension: "/r/b.txt"
    // gives 4 and "/r/b" also gives 4.
    size_t dot;
    std::string title;
    std::string without_extension;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class PathRoutineCases : public testing::TestWithParam<NameCase> {};

TEST_P(PathRoutineCases, ExtensionAsWritten) {
    std::string extension = "stale";
    EXPECT_EQ(fileExtension(GetParam().path, extension), GetParam().dot);
    EXPECT_EQ(extension, GetParam().extension);
}

TEST_P(PathRoutineCases, ExtensionInUpperCase) {
    std::string extension = "stale";
    EXPECT_EQ(fileExtensionUpper(GetParam().path, extension), GetParam().dot);
    EXPECT_EQ(extension, GetParam().extension_upper);
}

TEST_P(PathRoutineCases, Title) {
    EXPECT_EQ(fileTitle(GetParam().path), GetParam().title);
}

TEST_P(PathRoutineCases, PathWithoutExtension) {
    EXPECT_EQ(pathWithoutExtension(GetParam().path), GetParam().without_extension);
}

// A dot counts only in the last component and never as its first byte, so .bashrc has no extension
// but .config.ini has .ini; a trailing dot gives "." as the extension; upper-casing changes ASCII
// letters only and leaves the bytes of multi-byte characters as they are.
const NameCase kNameCases[] = {
    {"Simple", "/r/b.txt", ".txt", ".TXT", 4, "b", "/r/b"},
    {"NoExtension", "/r/b", "", "", 4, "b", "/r/b"},
    {"DotInFolderOnly", "/a.b/c", "", "", 6, "c", "/a.b/c"},
    {"DotsInFolderAndName", "/a.b/c.d", ".d", ".D", 6, "c", "/a.b/c"},
    {"LastExtensionOnly", "/x/archive.tar.gz", ".gz", ".GZ", 14, "archive.tar", "/x/archive.tar"},
    {"DotFile", "/home/.bashrc", "", "", 13, ".bashrc", "/home/.bashrc"},
    {"DotFileWithExtension", "/home/.config.ini", ".ini", ".INI", 13, ".config", "/home/.config"},
    {"TrailingDot", "/r/b.", ".", ".", 4, "b", "/r/b"},
    {"RelativeName", "Rec.SxProj", ".SxProj", ".SXPROJ", 3, "Rec", "Rec"},
    {"Container", "/p/Take 1.Sonavirex", ".Sonavirex", ".SONAVIREX", 9, "Take 1", "/p/Take 1"},
    {"NonAsciiLettersKeepTheirCase", "/r/Mess\xC3\xBCng.\xC3\xA4x", ".\xC3\xA4x", ".\xC3\xA4X", 11,
     "Mess\xC3\xBCng", "/r/Mess\xC3\xBCng"},
    {"FolderWithTrailingSlash", "/a.b/", "", "", 5, "", "/a.b/"},
    {"ParentFolder", "/a/..", "", "", 5, "..", "/a/.."},
    {"CurrentFolder", ".", "", "", 1, ".", "."},
    {"Empty", "", "", "", 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, PathRoutineCases, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FileExtension, KeepsAtMost127BytesAndNeverSplitsACharacter) {
    std::string extension;
    // The 200 bytes after the dot are cut to 126, so the dot plus the text make 127 bytes.
    EXPECT_EQ(fileExtension("/r/b." + std::string(200, 'x'), extension), 4u);
    EXPECT_EQ(extension, "." + std::string(126, 'x'));

    // 1 + 125 + 3 bytes: the euro sign would end at byte 129, so it goes whole.
    EXPECT_EQ(fileExtension("/r/b." + std::string(125, 'x') + "\xE2\x82\xAC", extension), 4u);
    EXPECT_EQ(extension, "." + std::string(125, 'x'));
}

TEST(FileName, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(fileName("/a/b/c.d"), "c.d");
    EXPECT_EQ(fileName("c.d"), "c.d");
    // A path that ends in a slash has an empty file name.
    EXPECT_EQ(fileName("/a/b/"), "");
}

} // namespace
} // namespace sonavirex
