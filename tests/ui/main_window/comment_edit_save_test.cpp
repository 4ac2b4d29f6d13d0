// A comment edited on its balloon while recording is saved with the project
// at stop: its new place, mode and text are in the project's comments file.
#include "storage/comments/comment_store.h"
#include "support/temp_folder.h"
#include "ui/comment_balloon.h"
#include "ui/comment_balloons.h"
#include "ui/form_halcyra.h"
#include "window_test_support.h"

#include <QAction>
#include <QPlainTextEdit>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

namespace fs = std::filesystem;
using test::application;
using test::waitFor;

// Records with the real window into a temporary folder, adds a comment while recording, edits it
// on its balloon, then stops and reads the saved comments back. F6 on the controller starts and
// stops recording, and each step waits until recording is in the wanted state and the controller
// is no longer busy before it acts. The edit is a rotation key, a 30-pixel drag of the tip and
// typed text, closed with Escape, after which the store must hold mode 1, the text and the moved
// x. After stopping, the project's ".SXSUB" file is loaded into a fresh CommentStore and must hold
// the one edited comment unchanged.
TEST(CommentEditSave, EditsMadeWhileRecordingAreInTheProjectsComments) {
    application();
    sonavirex::test::TempFolder folder;
    app::LiveSessionOptions options = test::knownSourceOptions();
    options.recorder.record_folder = folder.file("records");
    auto window = std::make_unique<TFormHalcyra>(options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return test::mapsArrived(*window, 2); }));
    app::SessionController& controller = window->controller();
    app::LiveRecorder& recorder = window->session().recorder();
    // F6 toggles recording; comments can only be added once some recording time exists, hence the
    // wait past half a second.
    controller.keyF6();
    ASSERT_TRUE(waitFor([&] { return controller.recording() && !controller.busy(); }));
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 0.5; }));
    window->findChild<QAction*>("ActionAddComment")->trigger();
    ASSERT_TRUE(waitFor([&] { return window->balloons().count() == 1; }));
    // The only comment's key finds its balloon widget among the window's balloons.
    const uint64_t key = recorder.comments().items().front().key;
    TCommentBalloon* balloon = window->balloons().balloonWidget(key);
    ASSERT_NE(balloon, nullptr);

    // Rotate, drag the tip 30 pixels right, and type a text.
    QTest::keyClick(balloon, Qt::Key_R);
    // The drag is done in the view's pixels and mapped back into the balloon, because the balloon
    // moves while it is dragged.
    QWidget* view = balloon->parentWidget();
    const QPoint grab = balloon->mapTo(view, QPoint(10, 10));
    QTest::mousePress(balloon, Qt::LeftButton, {}, balloon->mapFrom(view, grab));
    QTest::mouseRelease(balloon, Qt::LeftButton, {}, balloon->mapFrom(view, grab + QPoint(30, 0)));
    // The double click lands at the balloon's own (10, 10), whatever its new place after the drag.
    QTest::mouseDClick(balloon, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_NE(balloon->editor(), nullptr);
    QTest::keyClicks(balloon->editor(), "Valve");
    QTest::keyClick(balloon->editor(), Qt::Key_Escape);
    const storage::CommentItem edited = *recorder.comments().find(key);
    // R rotates mode 0 to mode 1.
    EXPECT_EQ(edited.mode, 1);
    EXPECT_EQ(edited.text, u"Valve");
    // The tip starts at the view's centre, 0.5, and moves 30 pixels right; the tolerance allows
    // 1.5 pixels of rounding.
    EXPECT_NEAR(edited.x, 0.5f + 30.0f / float(view->width()), 1.5f / float(view->width()));

    // A take shorter than a second makes no project.
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 1.5; }));
    // The second F6 stops recording, which is when the project and its comments are written.
    controller.keyF6();
    ASSERT_TRUE(waitFor([&] { return !controller.recording() && !controller.busy(); }));
    fs::path sxsub = recorder.lastProjectPath();
    ASSERT_FALSE(sxsub.empty());
    storage::CommentStore saved;
    // replace_extension changes sxsub in place, from the project path to its comments file.
    ASSERT_TRUE(saved.load(sxsub.replace_extension(".SXSUB").string()));
    ASSERT_EQ(saved.items().size(), 1u);
    EXPECT_EQ(saved.items()[0].mode, 1);
    EXPECT_EQ(saved.items()[0].text, u"Valve");
    EXPECT_NEAR(saved.items()[0].x, edited.x, 1e-5);
    EXPECT_NEAR(saved.items()[0].y, edited.y, 1e-5);
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
