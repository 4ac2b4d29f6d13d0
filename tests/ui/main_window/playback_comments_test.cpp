// Comments on a project that plays (offscreen, the real window): Ctrl+K adds
// one at the paused position, its balloon shows over the record's map and
// its bracket in the bar, the "Comments" list moves playback to it, File ->
// Save Comments writes the project's ".SXSUB", and after the window closed a
// new window opening the project finds every comment at its time.
#include "storage/comments/comments_file.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/comment_balloons.h"
#include "ui/form_comments.h"
#include "ui/form_track_bar_play.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QAction>
#include <QTableWidget>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

std::vector<storage::CommentItem> commentsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    return storage::decodeCommentsFile(bytes.data(), bytes.size()).comments;
}

class PlaybackComments : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        sonavirex::test::ProjectSpec spec;
        spec.seconds = 2.0;
        spec.frameSize = 1024;
        spec.sources = {{0.8, -0.45, 2.0, 0.3, 7}};
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "Noted", spec);
        ASSERT_FALSE(project_.empty());
        comments_file_ = std::filesystem::path(project_).replace_extension(".SXSUB").string();
        // One comment the project already has: it must survive every save.
        storage::CommentItem earlier;
        earlier.text = u"already there";
        earlier.start_ms = 250;
        earlier.duration_ms = 1000;
        const std::vector<uint8_t> bytes = storage::encodeCommentsFile({earlier});
        std::ofstream(comments_file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { closeWindow(); }

    void openWindow() {
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        window_->openProject(project_);
        ASSERT_TRUE(waitFor([&] {
            return window_->projectMenu().pending() == 0 &&
                   panel().transport().state() == app::PlaybackState::Paused &&
                   player().mapCount() > 0 && player().idle();
        }));
    }
    void closeWindow() {
        if (window_ != nullptr) {
            window_->close();
            waitFor([&] { return !window_->isVisible(); });
        }
        window_.reset();
    }
    TPlaybackPanel& panel() { return window_->playback(); }
    app::PlaybackPlayer& player() { return panel().player(); }
    bool settled() {
        if (!player().idle() || panel().transport().stepPending()) {
            return false;
        }
        QTest::qWait(3 * TPlaybackPanel::kPollMs);
        return player().idle();
    }
    QAction* action(const char* name) { return window_->findChild<QAction*>(name); }

    sonavirex::test::TempFolder folder_;
    std::string project_;
    std::string comments_file_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(PlaybackComments, AddedAtThePausedTimeListedSeekedSavedAndFoundAgain) {
    openWindow();
    ASSERT_EQ(player().commentStore().items().size(), 1u);

    // Paused at three quarters of the bar, Ctrl+K.
    TFormTrackBarPlay& bar = panel().bar();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() * 3 / 4, bar.height() / 2));
    ASSERT_TRUE(waitFor([&] { return settled() && player().audioPosition_s() > 1.0; }));
    const uint32_t paused_ms = uint32_t(std::llround(player().audioPosition_s() * 1000.0));
    ASSERT_TRUE(waitFor([&] { return panel().position_ms() == int64_t(paused_ms); }));
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::ControlModifier);
    const std::vector<storage::CommentItem> items = player().commentStore().items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.back().start_ms, paused_ms);
    const uint64_t key = items.back().key;

    // Its balloon over the record's map (the scheduler's 100 ms), its bracket in the bar.
    ASSERT_TRUE(waitFor([&] { return panel().balloons().balloon(key) != nullptr; }));
    EXPECT_EQ(panel().balloons().balloon(key)->parentWidget(), &panel().mapView());
    EXPECT_EQ(window_->balloons().count(), 0) << "the live map shows none";
    ASSERT_EQ(bar.comments().size(), 2u);
    EXPECT_NEAR(bar.comments().back().start_s, paused_ms / 1000.0, 1e-9);

    // The list: a double click on the new comment's time moves playback there.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, bar.height() / 2));
    ASSERT_TRUE(waitFor([&] { return settled() && player().audioPosition_s() < 0.1; }));
    action("ActionComments")->trigger();
    TFormComments* list = window_->projectCommentsForm();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(window_->commentsForm(), nullptr) << "the recording's list stays closed";
    list->refresh();
    QTableWidget& table = list->table();
    ASSERT_EQ(table.rowCount(), 2);
    const QPoint at = table.visualItemRect(table.item(1, 0)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitFor([&] {
        return settled() && std::abs(player().audioPosition_s() - paused_ms / 1000.0) <
                                std::max(player().hop_s(), 2.0 / bar.width() * 2.0);
    }));
    EXPECT_EQ(panel().transport().state(), app::PlaybackState::Paused);

    // Saved on request, the earlier comment kept.
    action("ActionSaveComments")->trigger();
    ASSERT_TRUE(waitFor([&] { return commentsIn(comments_file_).size() == 2; }));
    EXPECT_EQ(commentsIn(comments_file_).front().text, u"already there");

    // One more from the menu, then the window closes without an explicit save.
    list->hide();
    action("ActionAddComment")->trigger();
    ASSERT_EQ(player().commentStore().items().size(), 3u);
    const uint32_t second_ms = player().commentStore().items().back().start_ms;
    closeWindow();
    const std::vector<storage::CommentItem> saved = commentsIn(comments_file_);
    ASSERT_EQ(saved.size(), 3u);

    // A new window opens the project: every comment at its time.
    openWindow();
    std::vector<uint32_t> starts;
    for (const storage::CommentItem& item : player().commentStore().items()) {
        starts.push_back(item.start_ms);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<uint32_t> expected = {250u, paused_ms, second_ms};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(starts, expected);
}

// With a project open, Ctrl+K adds to the project, never to the recording.
TEST_F(PlaybackComments, ProjectCommentsAndRecordingCommentsStayApart) {
    openWindow();
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(player().commentStore().items().size(), 2u);
    EXPECT_FALSE(window_->session().recorder().comments().hasComments());
}

} // namespace
} // namespace sonavirex::ui
