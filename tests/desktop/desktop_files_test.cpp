// The launcher and file-type files installed for desktops, checked with the
// desktop's own tools when they are there.
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// True when the shell's command -v finds the tool; its output is discarded.
bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DesktopFiles, TheLauncherIsValidAndPassesFilesAsArguments) {
    const std::string launcher = std::string(SONAVIREX_DESKTOP_DIR) + "/sonavirex.desktop";
    const std::string text = test::readFileText(launcher);
    // %F lets the desktop pass several selected files as separate arguments.
    EXPECT_NE(text.find("\nExec=sonavirex %F\n"), std::string::npos);
    EXPECT_NE(text.find("application/x-sonavirex-project;application/x-sonavirex-container;"),
              std::string::npos);
    // The text checks above run even where the validator is missing; only validation is skipped.
    if (!haveTool("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    EXPECT_EQ(std::system(("desktop-file-validate '" + launcher + "'").c_str()), 0);
}

TEST(DesktopFiles, TheFileTypesMatchBothExtensionsInAnyCase) {
    if (!haveTool("update-mime-database")) {
        GTEST_SKIP() << "update-mime-database is not installed";
    }
    // A private MIME database: update-mime-database reads packages/ and writes globs2 into the
    // same folder.
    test::TempFolder database;
    std::filesystem::create_directories(database.path() + "/packages");
    std::filesystem::copy_file(std::string(SONAVIREX_DESKTOP_DIR) + "/sonavirex-mime.xml",
                               database.path() + "/packages/sonavirex.xml");
    ASSERT_EQ(std::system(("update-mime-database '" + database.path() + "' 2>&1").c_str()), 0);
    const std::string globs = test::readFileText(database.path() + "/globs2");
    EXPECT_NE(globs.find(":application/x-sonavirex-project:*.sxproj"), std::string::npos) << globs;
    EXPECT_NE(globs.find(":application/x-sonavirex-container:*.sonavirex"), std::string::npos);
    // In globs2 a :cs flag marks a case-sensitive glob, so its absence means both extensions match
    // in any case.
    EXPECT_EQ(globs.find(":cs"), std::string::npos); // no case-sensitive glob
}

} // namespace
} // namespace sonavirex
