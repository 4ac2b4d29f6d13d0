// The "Comments" list window's editing (offscreen): its pop-up menu with the
// captions for what is selected and where the time line is, the start,
// duration and delete commands, the yellow in-place text editor, and the
// double click on a time that asks to move playback there.
#include "storage/comments/comment_store.h"
#include "ui/form_comments.h"
#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

// Tests the "Comments" list form over a store with three 5-second comments at 2, 6 and 9 s, named
// "at 2", "at 6" and "at 9". The helpers read a menu's captions and find an entry by its caption;
// select clears the table and selects the given rows, which needs MultiSelection for more than one
// row. position_ms_ feeds the form's position callback, -1 meaning none; with a position the menu
// adds a Time entry and, when the first selected comment starts before it, a duration up to it.
// Commands are checked in the store, its change count and the table's rows.
QStringList captions(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
    }
    return texts;
}

QAction* entry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

class CommentsList : public ::testing::Test {
protected:
    void SetUp() override {
        for (const uint32_t start : {2000u, 6000u, 9000u}) {
            storage::CommentItem item;
            // Dividing the start by 1000 gives the digit 2, 6 or 9 that ends each text.
            item.text = u"at " + std::u16string(1, char16_t(u'0' + start / 1000));
            item.duration_ms = 5000;
            store_.add(item, start);
        }
        form_.setPosition([this] { return position_ms_; });
        form_.refresh();
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    void select(std::initializer_list<int> rows) {
        form_.table().clearSelection();
        for (const int row : rows) {
            form_.table().selectRow(row);
        }
    }

    // Built before form_, which is a widget, because members are built in declaration order.
    QApplication& app_ = test::application(); // before any widget
    storage::CommentStore store_;
    TFormComments form_{store_};
    int64_t position_ms_ = -1;
};

TEST_F(CommentsList, MenuCaptionsFollowTheSelectionAndThePosition) {
    const QString infinity = QString::fromUtf8("\u221E");
    select({0});
    // With no position there is no Time entry, and the duration list ends with ∞ in place of a
    // text.
    EXPECT_EQ(captions(form_.buildMenu()), QStringList({"Duration", "Delete selected comment"}))
        << "no position: no Time entry";
    EXPECT_EQ(captions(*entry(*form_.menu(), "Duration")->menu()),
              QStringList({"3 sec", "5 sec", "7 sec", "10 sec", "15 sec", infinity}));

    position_ms_ = 4500;
    form_.table().setSelectionMode(QAbstractItemView::MultiSelection);
    select({0, 2});
    // 4500 − 2000 = 2500 ms after the first selected comment's start, shown as "2.500 sec"; two
    // selected rows change the Delete caption.
    EXPECT_EQ(captions(form_.buildMenu()),
              QStringList({"Time: 4.500 s", "Duration", "Delete selected (2) comments"}));
    EXPECT_EQ(captions(*entry(*form_.menu(), "Duration")->menu()),
              QStringList({"2.500 sec", "3 sec", "5 sec", "7 sec", "10 sec", "15 sec", infinity}))
        << "up to the position, after the first selected comment's start";
    // Row 1 starts at 6000 ms, after the position, so its list starts at "3 sec".
    select({1});
    EXPECT_EQ(captions(*entry(form_.buildMenu(), "Duration")->menu()).front(), "3 sec")
        << "the position lies before this start";
}

TEST_F(CommentsList, CommandsChangeTheSelectedComments) {
    form_.table().setSelectionMode(QAbstractItemView::MultiSelection);
    position_ms_ = 4500;
    select({0, 1});
    int changes = store_.changeCount();
    entry(*entry(form_.buildMenu(), "Duration")->menu(), QString::fromUtf8("\u221E"))->trigger();
    std::vector<storage::CommentItem> items = store_.items();
    EXPECT_TRUE(items[0].endless() && items[1].endless());
    EXPECT_EQ(items[2].duration_ms, 5000u);
    // ∞ makes both selected comments endless and counts one change for each.
    EXPECT_EQ(store_.changeCount() - changes, 2);

    select({2});
    // The comment at 9 s moves to 4.5 s, and the store reorders it between 2 s and 6 s, to index
    // 1.
    entry(form_.buildMenu(), "Time: 4.500 s")->trigger();
    items = store_.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].start_ms, 4500u) << "moved, and ordered by its new start";
    EXPECT_EQ(items[1].text, u"at 9");
    EXPECT_EQ(form_.table().item(1, 0)->text(), "4.500 s");

    select({0, 2});
    // Rows 0 and 2 now hold the comments at 2 s and 6 s, which leaves only "at 9".
    entry(form_.buildMenu(), "Delete selected (2) comments")->trigger();
    items = store_.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"at 9");
    EXPECT_EQ(form_.table().rowCount(), 1);
}

TEST_F(CommentsList, DoubleClicksEditTheTextAndAskForTheTime) {
    std::vector<uint32_t> seeks;
    form_.setSeekHandler([&](uint32_t ms) { seeks.push_back(ms); });
    QTableWidget& table = form_.table();
    // A view takes a double click on the cell its button went down on.
    const auto doubleClick = [&table](int row, int column) {
        const QPoint at = table.visualItemRect(table.item(row, column)).center();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
    };
    // Column 0 holds the start, so a double click asks to seek to 6000 ms.
    doubleClick(1, 0);
    EXPECT_EQ(seeks, std::vector<uint32_t>{6000});

    // Column 2 holds the text and opens the editor on it.
    doubleClick(1, 2);
    QPlainTextEdit* editor = form_.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), "at 6");
    EXPECT_TRUE(editor->styleSheet().contains("#ffff80")) << "yellow";
    editor->selectAll();
    QTest::keyClicks(editor, "pump");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "inlet");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(form_.editor(), nullptr);
    // The Return becomes CR LF in the stored text.
    EXPECT_EQ(store_.items()[1].text, u"pump\r\ninlet");
    EXPECT_TRUE(form_.isVisible()) << "Escape closes the editor, not the window";

    // At most 1000 characters.
    form_.editText(0);
    ASSERT_NE(form_.editor(), nullptr);
    form_.editor()->setPlainText(QString(1200, QChar('x')));
    // 1200 characters are cut to 1000 when the editor closes.
    form_.closeEditor();
    EXPECT_EQ(store_.items()[0].text.size(), 1000u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace sonavirex::ui
