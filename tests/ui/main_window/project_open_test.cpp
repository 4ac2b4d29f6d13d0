// Opening projects in the main window (offscreen, with the real session):
// the File menu offers the dialog filtered to the two project kinds and the
// recent list; a project that cannot be opened shows a tip naming the file
// and the reason and leaves the session as it was; a good one is opened,
// said so and remembered first in the recent list.

#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/notification_tips.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

// Collects the text of every tip on the window's tip stack, in the stack's own order, so a test
// can search it or print the newest one when an expectation fails.
std::vector<std::string> tipTexts(const TFormHalcyra& window) {
    std::vector<std::string> texts;
    for (const TipEntry& entry : window.tips().stack().entries()) {
        texts.push_back(entry.text);
    }
    return texts;
}

// Matches a prefix only, so a test can pin the file name and reason without the rest of the tip;
// the good project's tip, for example, is checked only up to "48000 Hz".
bool hasTipStarting(const TFormHalcyra& window, const std::string& start) {
    for (const std::string& text : tipTexts(window)) {
        if (text.starts_with(start)) {
            return true;
        }
    }
    return false;
}

// Each test gets its own window, built from test::knownSourceOptions() and shown, plus its own
// temporary folder for the project files it writes.
class ProjectOpen : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
        window_->show();
        // The test stops here if the window is never exposed, so no test body runs against a
        // window that is not on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window is destroyed in TearDown, before the fixture's own members, while the temporary
    // folder still exists.
    void TearDown() override { window_.reset(); }

    sonavirex::test::TempFolder folder_;
    std::unique_ptr<TFormHalcyra> window_;
};

// Nothing has been opened in a fresh window, so the recent submenu must start disabled.
TEST_F(ProjectOpen, FileMenuOffersTheDialogAndTheRecentList) {
    QAction* open = window_->findChild<QAction*>("ActionOpenProject");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open Project...");
    EXPECT_EQ(std::string(app::kProjectFileFilter), "Sonavirex projects (*.SXProj *.Sonavirex)");
    EXPECT_FALSE(window_->projectMenu().recentMenu().isEnabled()) << "nothing opened yet";
}

TEST_F(ProjectOpen, AProjectThatCannotBeOpenedGivesATipAndChangesNothing) {
    // One second of audio from one default scene point is enough for a valid project; the same
    // spec writes both the good project and the one broken below.
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 1.0;
    spec.sources = {sonavirex::test::ScenePoint{}};
    const std::string good = sonavirex::test::writeSceneProject(folder_.path(), "Good", spec);
    ASSERT_FALSE(good.empty());
    const std::string broken = sonavirex::test::writeSceneProject(folder_.path(), "Cut", spec);
    ASSERT_FALSE(broken.empty());
    // Cutting Cut.SXA to 9000 bytes keeps Cut's project file but shortens its audio record, which
    // the first failure case expects to be reported as "cut short".
    std::filesystem::resize_file(folder_.file("Cut.SXA"), 9000);

    window_->openProject(good);
    // The files are read on the menu's worker: the window is back at once.
    EXPECT_EQ(window_->projectMenu().pending(), 1);
    EXPECT_EQ(window_->projectMenu().opening().current(), nullptr);
    // pending() counts opens still in flight; only when it falls back to 0 is the good project
    // current and its tip on the stack.
    ASSERT_TRUE(waitFor([&] { return window_->projectMenu().pending() == 0; }));
    ASSERT_NE(window_->projectMenu().opening().current(), nullptr);
    EXPECT_TRUE(hasTipStarting(*window_, "Project 'Good' opened: 48 microphones, 48000 Hz"));
    // The session mode after the good open is kept so that each failed open can be shown to leave
    // it unchanged.
    const app::SessionMode mode = window_->controller().mode();

    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases{
        {broken, "its audio record Cut.SXA is cut short"},
        {folder_.file("Missing.SXProj"), "the file does not exist"},
        {folder_.file("Other.txt"), "not a project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        window_->openProject(c.path);
        ASSERT_TRUE(waitFor([&] { return window_->projectMenu().pending() == 0; }));
        // The newest tip is printed on failure, so the actual reason shows next to the expected
        // one.
        EXPECT_TRUE(hasTipStarting(*window_, "Cannot open '" + c.path + "': " + c.reason))
            << (tipTexts(*window_).empty() ? "" : tipTexts(*window_).back());
        ASSERT_NE(window_->projectMenu().opening().current(), nullptr);
        // Whatever the reason, a failed open must leave the good project as the current one.
        EXPECT_EQ(window_->projectMenu().opening().current()->path(), good) << "still open";
        EXPECT_EQ(window_->controller().mode(), mode);
    }
    QMenu& recent = window_->projectMenu().recentMenu();
    EXPECT_TRUE(recent.isEnabled());
    // Only the good project is in the recent list; none of the three failed paths is added.
    ASSERT_EQ(recent.actions().size(), 1) << "only what opened is remembered";
    EXPECT_EQ(recent.actions().front()->text().toStdString(), good);
}

TEST(ProjectOpening, RecentListKeepsTheLatestFirstWithoutRepeats) {
    app::ProjectOpening opening;
    // The list keeps first occurrences in their order and drops the empty entry and the repeat, so
    // {"a","b","","a","c"} becomes {"a","b","c"}.
    opening.setRecent({"a", "b", "", "a", "c"});
    EXPECT_EQ(opening.recent(), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<std::string> many;
    // kRecentProjects + 8 distinct names exceed the limit, so the list must be cut to exactly
    // kRecentProjects entries.
    for (size_t i = 0; i < app::kRecentProjects + 8; ++i) {
        many.push_back(std::to_string(i));
    }
    opening.setRecent(many);
    EXPECT_EQ(opening.recent().size(), app::kRecentProjects);
}

} // namespace
} // namespace sonavirex::ui
