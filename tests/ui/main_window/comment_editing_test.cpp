// Editing comments on their balloons (offscreen, synthesized mouse and key
// events on the real widgets): dragging the tip, the in-place editor, the
// pop-up menu with its captions and check marks, rotation, duration, hide and
// delete. Each edit reaches the comment store as one change.

#include "storage/comments/comment_store.h"
#include "ui/comment_balloon.h"
#include "ui/comment_balloons.h"
#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;

// Tests TCommentBalloons on a plain 400 × 300 widget and a CommentStore, without the main window.
// The fixture's show adds one comment at the view's centre starting at 2 s, shows it through
// apply, and records the store's change count so that changes() counts only the edits made
// afterwards. position_ms_ feeds the balloons' position callback, -1 meaning no position, and the
// closed handler collects the keys of balloons that close. Each test drives one balloon with
// synthesized mouse and key events or with entries from buildMenu, then checks the stored comment,
// the number of changes and the balloon's layout.
constexpr int kViewWidth = 400;
constexpr int kViewHeight = 300;

class CommentEditing : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        view_.resize(kViewWidth, kViewHeight);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        // The balloons ask for the play position through this callback; -1 is left in place unless
        // a test sets a position.
        balloons_.setPosition([this] { return position_ms_; });
        balloons_.setClosedHandler([this](uint64_t key) { closed_.push_back(key); });
    }

    // A comment at (0.5, 0.5) from 2 s, shown.
    uint64_t show(int mode = 0, uint32_t duration_ms = 5000, std::u16string text = u"a comment") {
        storage::CommentItem item;
        item.text = std::move(text);
        item.x = 0.5f;
        item.y = 0.5f;
        item.mode = mode;
        item.duration_ms = duration_ms;
        const uint64_t key = store_.add(item, 2000);
        // The first list in BalloonChanges shows balloons and the second closes them, as the
        // editor test does with the same key.
        balloons_.apply(app::BalloonChanges{{key}, {}});
        changes_ = store_.changeCount();
        return key;
    }
    TCommentBalloon& balloon(uint64_t key) { return *balloons_.balloonWidget(key); }
    storage::CommentItem stored(uint64_t key) const { return *store_.find(key); }
    // Counts store changes since the last show, so every edit below is expected to add exactly
    // one.
    int changes() const { return store_.changeCount() - changes_; }

    static QAction* actionNamed(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Members are built in declaration order, so the QApplication exists before view_ and the
    // balloons that use it.
    QApplication& app_ = application(); // before any widget
    QWidget view_;
    storage::CommentStore store_;
    // Declared after view_ and store_, which it takes by reference.
    TCommentBalloons balloons_{view_, store_};
    int64_t position_ms_ = -1;
    std::vector<uint64_t> closed_;
    int changes_ = 0;
};

TEST_F(CommentEditing, DraggingTheBalloonMovesTheCommentsPlace) {
    const struct {
        QPoint by;
        float x, y;
    } cases[] = {
        {{40, 30}, 240.0f / 400, 180.0f / 300},
        {{-100, -60}, 100.0f / 400, 90.0f / 300},
        {{1000, 1000}, 399.0f / 400, 299.0f / 300}, // held inside the picture
        {{-1000, 0}, 0.0f, 150.0f / 300},
    };
    for (const auto& c : cases) {
        const uint64_t key = show(1);
        TCommentBalloon& b = balloon(key);
        // Grabbing at the balloon's (20, 10) moves the tip by the same pixel offset as the mouse.
        const QPoint grab = b.mapTo(&view_, QPoint(20, 10)); // in view pixels
        QTest::mousePress(&b, Qt::LeftButton, {}, b.mapFrom(&view_, grab));
        // A move to half-way must not store anything yet.
        QTest::mouseMove(&b, b.mapFrom(&view_, grab + c.by / 2));
        EXPECT_EQ(changes(), 0) << "the place is stored when the button is released";
        // Positions are the balloon's own, wherever it has moved by then.
        QTest::mouseRelease(&b, Qt::LeftButton, {}, b.mapFrom(&view_, grab + c.by));
        EXPECT_NEAR(stored(key).x, c.x, 1e-6) << c.by.x();
        EXPECT_NEAR(stored(key).y, c.y, 1e-6) << c.by.y();
        EXPECT_EQ(changes(), 1) << "one change for the whole drag";
        // The stored fractions are turned back into a tip pixel to check the balloon's top-left
        // for mode 1.
        const QPoint tip(int(stored(key).x * kViewWidth), int(stored(key).y * kViewHeight));
        const app::BalloonTopLeft at =
            app::balloonTopLeft(1, tip.x(), tip.y(), b.width(), b.height());
        EXPECT_EQ(b.pos(), QPoint(at.x, at.y)) << "the balloon follows its tip";
        balloons_.remove(key);
    }
}

TEST_F(CommentEditing, RotationByKeysAndMenu) {
    const struct {
        int mode;
        const char* how; // key or menu entry
        int expected;
    } cases[] = {
        {0, "L", 4}, {4, "R", 0}, {2, "R", 3}, {3, "Rotate CCW\tL", 2}, {4, "Rotate CW\tR", 0},
    };
    for (const auto& c : cases) {
        const uint64_t key = show(c.mode);
        TCommentBalloon& b = balloon(key);
        if (std::string(c.how).size() == 1) {
            QTest::keyClick(&b, c.how[0] == 'L' ? Qt::Key_L : Qt::Key_R);
        } else {
            QAction* entry = actionNamed(b.buildMenu(), c.how);
            ASSERT_NE(entry, nullptr) << c.how;
            entry->trigger();
        }
        EXPECT_EQ(stored(key).mode, c.expected) << c.mode << " " << c.how;
        EXPECT_EQ(changes(), 1);
        const app::BalloonTopLeft at =
            app::balloonTopLeft(c.expected, 200, 150, b.width(), b.height());
        EXPECT_EQ(b.pos(), QPoint(at.x, at.y)) << "laid out again for its new mode";
        balloons_.remove(key);
    }
}

TEST_F(CommentEditing, TheMenuHasItsCaptionsAndMarksTheDuration) {
    const uint64_t key = show(0, 7000);
    TCommentBalloon& b = balloon(key);
    // A right click must open the menu; it is hidden again before buildMenu builds a fresh one for
    // reading.
    QTest::mouseClick(&b, Qt::RightButton, {}, QPoint(10, 10));
    ASSERT_NE(b.menu(), nullptr);
    EXPECT_TRUE(b.menu()->isVisible()) << "the right button opens it";
    b.menu()->hide();

    QMenu& menu = b.buildMenu();
    EXPECT_EQ(menu.title(), "&Subtitle");
    QStringList top;
    for (QAction* action : menu.actions()) {
        top << action->text();
    }
    EXPECT_EQ(top, QStringList({"Edit", "Delete", "Rotate CW\tR", "Rotate CCW\tL", "Duration"}));
    QMenu* durations = actionNamed(menu, "Duration")->menu();
    ASSERT_NE(durations, nullptr);
    QStringList entries;
    QStringList checked;
    for (QAction* action : durations->actions()) {
        entries << action->text();
        if (action->isChecked()) {
            checked << action->text();
        }
    }
    EXPECT_EQ(entries,
              QStringList({"Hide", "3 sec", "5 sec", "7 sec", "10 sec", "15 sec", "Reset "}));
    // Only the entry equal to the comment's 7000 ms duration is checked.
    EXPECT_EQ(checked, QStringList({"7 sec"}));
    // With position -1 the first duration entry is disabled.
    EXPECT_FALSE(durations->actions().front()->isEnabled()) << "no position after the start";

    // Endless: "Reset " is marked; a position 2.5 s after the start names Hide.
    balloons_.setDuration(key, storage::kEndlessDuration_ms);
    // The position 4500 ms is 2500 ms after the 2 s start, so the first entry reads "2.5 sec".
    position_ms_ = 4500;
    durations = actionNamed(b.buildMenu(), "Duration")->menu();
    EXPECT_EQ(durations->actions().front()->text(), "2.5 sec");
    EXPECT_TRUE(durations->actions().front()->isEnabled());
    // An endless duration checks the last entry, "Reset ".
    EXPECT_TRUE(durations->actions().back()->isChecked());
}

TEST_F(CommentEditing, DurationHideAndDelete) {
    const struct {
        const char* entry;
        uint32_t duration_ms;
        bool closes;
    } cases[] = {
        {"3 sec", 3000, false},
        {"5 sec", 5000, false},
        {"10 sec", 10000, false},
        {"15 sec", 15000, false},
        {"Reset ", storage::kEndlessDuration_ms, false},
        {"2.5 sec", 2500, true}, // Hide at the position, 2.5 s after the start
    };
    position_ms_ = 4500;
    for (const auto& c : cases) {
        const uint64_t key = show(0, 7000);
        closed_.clear();
        QAction* entry =
            actionNamed(*actionNamed(balloon(key).buildMenu(), "Duration")->menu(), c.entry);
        ASSERT_NE(entry, nullptr) << c.entry;
        entry->trigger();
        EXPECT_EQ(stored(key).duration_ms, c.duration_ms) << c.entry;
        EXPECT_EQ(changes(), 1) << c.entry;
        // balloon(key) is null once the balloon has closed; it stays for every other entry.
        EXPECT_EQ(balloons_.balloon(key) == nullptr, c.closes) << c.entry;
        EXPECT_EQ(closed_, c.closes ? std::vector<uint64_t>{key} : std::vector<uint64_t>{})
            << c.entry;
        balloons_.remove(key);
    }

    // Delete by key and by the menu: the comment is gone with its balloon.
    for (const bool by_key : {true, false}) {
        const uint64_t key = show();
        closed_.clear();
        if (by_key) {
            QTest::keyClick(&balloon(key), Qt::Key_Delete);
        } else {
            actionNamed(balloon(key).buildMenu(), "Delete")->trigger();
        }
        EXPECT_FALSE(store_.find(key).has_value());
        EXPECT_EQ(changes(), 1);
        EXPECT_EQ(balloons_.count(), 0);
        EXPECT_EQ(closed_, std::vector<uint64_t>{key});
    }
    // Flushes the balloons queued for deferred deletion before the fixture is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CommentEditing, TheEditorReplacesThePlaceholderAndStoresNormalisedText) {
    // The placeholder text is selected whole when the editor opens, so typing replaces it.
    const uint64_t key = show(2, 5000, u"comment ...");
    TCommentBalloon& b = balloon(key);
    QTest::mouseDClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QPlainTextEdit* editor = b.editor();
    ASSERT_NE(editor, nullptr) << "a double click opens the editor";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->textCursor().selectedText(), "comment ...");
    EXPECT_EQ(editor->font(), b.font());
    QTest::keyClicks(editor, "Fan  ");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "bearing");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(changes(), 0) << "stored when the editor closes";
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(b.editor(), nullptr);
    // Each Return becomes CR LF; the final one is trimmed, while the two spaces before the first
    // break stay.
    EXPECT_EQ(stored(key).text, u"Fan  \r\nbearing") << "line breaks as CR LF, the end trimmed";
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(b.text(), QString::fromStdU16String(u"Fan  \r\nbearing"));

    // The menu's Edit opens it too; a balloon the scheduler closes keeps the text.
    actionNamed(b.buildMenu(), "Edit")->trigger();
    ASSERT_NE(b.editor(), nullptr);
    b.editor()->selectAll();
    QTest::keyClicks(b.editor(), "replaced");
    // Closing the balloon through apply, as the scheduler does, still stores the editor's text.
    balloons_.apply(app::BalloonChanges{{}, {key}});
    EXPECT_EQ(stored(key).text, u"replaced");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace sonavirex::ui
