// The recent-projects list through the real settings file: what the window
// ends with is written to "RecentFiles" only when it changed, and the next
// start reads it back in order without the projects whose files are gone.

#include "app/process/recent_projects.h"
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_store.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// A fresh SettingsValues is filled from the file on each call, so each check sees only what
// saveSettings actually wrote.
SettingsValues reloaded(const std::string& ini) {
    SettingsValues values;
    loadSettings(readIniFile(ini).document, values);
    return values;
}

// The cases share one settings file and run in order, so each case starts from what the previous
// one saved.
TEST(RecentProjects, SurviveARestartInOrderWithoutVanishedFiles) {
    test::TempFolder folder;
    std::vector<std::string> projects;
    for (const char* name : {"A.SXProj", "B.Sonavirex", "C.SXProj", "D.SXProj"}) {
        projects.push_back(folder.file(name));
        // Each project gets a real one-byte file, because the reload keeps only paths whose files
        // exist.
        std::ofstream(projects.back()) << "x";
    }
    const std::string ini = folder.file("Sonavirex.INI");

    struct Case {
        const char* name;
        std::vector<std::string> saved;
        std::vector<std::string> removed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all there",
         {projects[2], projects[0], projects[1]},
         {},
         {projects[2], projects[0], projects[1]}},
        {"one gone",
         {projects[3], projects[1], projects[0]},
         {projects[1]},
         {projects[3], projects[0]}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is stored on top of a freshly reloaded state, the same way a window closing
        // after a restart would store it.
        SettingsValues values = reloaded(ini);
        storeRecentProjects(c.saved, values);
        ASSERT_TRUE(saveSettings(ini, values));
        for (const std::string& gone : c.removed) {
            // The deletion is permanent, so B is missing for any later case that lists it.
            std::filesystem::remove(gone);
        }
        EXPECT_EQ(existingRecentProjects(reloaded(ini)), c.expected);
    }
}

TEST(RecentProjects, AreMarkedChangedOnlyWhenTheListDiffers) {
    SettingsValues values;
    // The starting list is A then B, so only a call with exactly that list, in that order, should
    // leave the changed flag false.
    values.recent_files[0] = "/p/A.SXProj";
    values.recent_files[1] = "/p/B.SXProj";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool changed;
    };
    const Case cases[] = {
        {"same list", {"/p/A.SXProj", "/p/B.SXProj"}, false},
        {"other order", {"/p/B.SXProj", "/p/A.SXProj"}, true},
        {"one dropped", {"/p/A.SXProj"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so one case's store cannot affect the next case's
        // comparison.
        SettingsValues copy = values;
        storeRecentProjects(c.paths, copy);
        EXPECT_EQ(copy.recent_files_changed, c.changed);
        // The first path always lands in slot 0, whether or not the list changed.
        EXPECT_EQ(copy.recent_files[0], c.paths[0]);
    }
    SettingsValues many = values;
    // Five paths more than the slot count are passed, to check that the overflow is cut off
    // instead of failing.
    std::vector<std::string> paths(kRecentFileCount + 5, "/p/X.SXProj");
    storeRecentProjects(paths, many);
    // The last slot still holds a path from the list, so the whole array was filled and only the
    // surplus was dropped.
    EXPECT_EQ(many.recent_files.back(), "/p/X.SXProj") << "the first 32 are kept";
}

} // namespace
} // namespace sonavirex::app
