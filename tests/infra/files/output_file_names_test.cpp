/*
 * Tests the naming rules for output files. numberedPath puts -n before the last extension,
 * temporaryPathFor gives a hidden name in the same folder, and publishWithoutReplacing moves a
 * temporary file to the first name not yet taken, reporting the chosen name or an error. The
 * publish tests use a real temporary folder, so each publish sees the files left by the ones
 * before it.
 */
#include "infra/files/output_file_names.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(OutputFileNames, NumberedNamesKeepFolderAndExtension) {
    struct Case {
        const char* path;
        int n;
        const char* expected;
    };
    // Counts 0 and 1 leave the path unchanged; from 2 the number goes before the last dot only, so
    // a.b.mkv with 12 gives a.b-12.mkv, a name with no extension just gets the suffix, and a
    // hyphen already in the name is left alone.
    const Case cases[] = {
        {"/x/clip.mp4", 0, "/x/clip.mp4"},
        {"/x/clip.mp4", 1, "/x/clip.mp4"},
        {"/x/clip.mp4", 2, "/x/clip-2.mp4"},
        {"/x/a.b.mkv", 12, "/x/a.b-12.mkv"},
        {"clip", 3, "clip-3"},
        {"/x/P1-Exp.mp4", 2, "/x/P1-Exp-2.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numberedPath(c.path, c.n), c.expected) << c.path << " " << c.n;
    }
}

TEST(OutputFileNames, TemporaryNameIsHiddenBesideWithTheExtension) {
    const std::filesystem::path temporary(temporaryPathFor("/x/clip.mp4"));
    EXPECT_EQ(temporary.parent_path(), "/x");
    EXPECT_EQ(temporary.extension(), ".mp4");
    // A leading dot hides the temporary file, and the folder is the same as that of the wanted
    // name.
    EXPECT_EQ(temporary.filename().string().front(), '.');
    EXPECT_NE(temporaryPathFor("/x/clip.mp4"), "/x/clip.mp4");
}

TEST(OutputFileNames, PublishingNeverReplacesAnEarlierFile) {
    test::TempFolder folder;
    const std::string wanted = folder.file("clip.mp4");
    std::vector<std::string> published;
    for (const char* content : {"first", "second", "third"}) {
        const std::string temporary = temporaryPathFor(wanted);
        test::writeFileText(temporary, content);
        std::string name;
        std::string error;
        ASSERT_TRUE(publishWithoutReplacing(temporary, wanted, name, error)) << error;
        // The temporary name is gone after each publish.
        EXPECT_FALSE(std::filesystem::exists(temporary));
        published.push_back(name);
    }
    // The three publishes land on clip.mp4, clip-2.mp4 and clip-3.mp4 in turn, each earlier file
    // keeping its content; firstFreePath then names the next free slot, clip-4.mp4.
    EXPECT_EQ(published, (std::vector<std::string>{wanted, folder.file("clip-2.mp4"),
                                                   folder.file("clip-3.mp4")}));
    EXPECT_EQ(test::readFileText(wanted), "first");
    EXPECT_EQ(test::readFileText(folder.file("clip-2.mp4")), "second");
    EXPECT_EQ(test::readFileText(folder.file("clip-3.mp4")), "third");
    EXPECT_EQ(firstFreePath(wanted), folder.file("clip-4.mp4"));
}

TEST(OutputFileNames, PublishingAMissingFileFailsWithTheReason) {
    test::TempFolder folder;
    std::string name;
    std::string error;
    EXPECT_FALSE(
        publishWithoutReplacing(folder.file(".gone.mp4"), folder.file("clip.mp4"), name, error));
    // The error text must mention the wanted name, and nothing is created under it.
    EXPECT_NE(error.find("clip.mp4"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.file("clip.mp4")));
}

} // namespace
} // namespace sonavirex
