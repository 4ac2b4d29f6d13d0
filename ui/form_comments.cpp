/*
 * A dialog lists the comments of a CommentStore in a three-column table (start, duration, text)
 * and reloads it from the store every 500 ms. keys_ holds each row's store key in row order, so
 * the selection, double-clicks and the context menu all turn rows back into keys. Double-clicking
 * the time cell calls seek_ with the comment's start. Double-clicking the text cell opens an
 * overlay editor, which writes back to the store when it loses focus or gets Escape. The context
 * menu moves the selected comments to the current position, sets their duration, or deletes them,
 * and each command ends with a refresh.
 */
#include "ui/form_comments.h"

#include "storage/comments/comment_store.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace sonavirex::ui {
namespace {

// Preset durations for the Duration submenu, in milliseconds; each is shown as whole seconds, e.g.
// 7000 gives "7 sec".
constexpr uint32_t kDurations_ms[] = {3000, 5000, 7000, 10000, 15000};

} // namespace

// The endless-duration value shows as an infinity sign; any other value shows as seconds with
// three decimals, e.g. 12345 gives "12.345 s".
QString commentTimeText(uint32_t ms) {
    if (ms == storage::kEndlessDuration_ms) {
        return QString::fromUtf8("\u221E");
    }
    return QString::asprintf("%.3f s", double(ms) / 1000.0);
}

TFormComments::TFormComments(storage::CommentStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle("Comments");
    setObjectName("FormComments");
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({"Time", "Duration", "Text"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &TFormComments::cellDoubleClicked);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Not exec(): the window thread goes on while the menu is open.
        buildMenu().popup(table_->viewport()->mapToGlobal(at));
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(420, 240);
    // The half-second poll picks up changes that other code makes to the store while the dialog is
    // open.
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &TFormComments::refresh);
    timer_.start();
    // Fills the table at once instead of waiting for the first timeout.
    refresh();
}

void TFormComments::refresh() {
    // keys_ is rebuilt in the same order as items, so row N always maps to keys_[N].
    const std::vector<storage::CommentItem> items = store_.items();
    keys_.clear();
    table_->setRowCount(static_cast<int>(items.size()));
    for (int row = 0; row < static_cast<int>(items.size()); ++row) {
        const storage::CommentItem& item = items[size_t(row)];
        keys_.push_back(item.key);
        const QString cells[3] = {commentTimeText(item.start_ms), commentTimeText(item.duration_ms),
                                  QString::fromStdU16String(item.text)};
        // Existing cells are reused and only get new text when it differs, so a poll that finds
        // nothing new leaves the table items untouched.
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem* cell = table_->item(row, column);
            if (cell == nullptr) {
                table_->setItem(row, column, new QTableWidgetItem(cells[column]));
            } else if (cell->text() != cells[column]) {
                cell->setText(cells[column]);
            }
        }
    }
}

std::vector<uint64_t> TFormComments::selectedKeys() const {
    // A selected row yields one item per selected cell, so the rows pass through a set, which
    // counts each row once and orders them ascending.
    std::set<int> rows;
    for (const QTableWidgetItem* item : table_->selectedItems()) {
        rows.insert(item->row());
    }
    std::vector<uint64_t> keys;
    for (const int row : rows) {
        if (row >= 0 && row < static_cast<int>(keys_.size())) {
            keys.push_back(keys_[size_t(row)]);
        }
    }
    return keys;
}

QMenu& TFormComments::buildMenu() {
    // At most one menu lives at a time: the previous popup menu is deleted when the next one is
    // built.
    delete menu_;
    menu_ = new QMenu(this);
    menu_->setObjectName("CommentsMenu");
    const std::vector<uint64_t> keys = selectedKeys();
    // The value is -1 when no position callback is set, and then the Time item is left out of the
    // menu.
    const int64_t position = position_ ? position_() : -1;
    const std::optional<storage::CommentItem> first =
        keys.empty() ? std::nullopt : store_.find(keys.front());
    if (position >= 0) {
        // The shown time is clamped to the 32-bit millisecond range.
        QAction* time = menu_->addAction("Time: " + commentTimeText(static_cast<uint32_t>(
                                                        std::min<int64_t>(position, UINT32_MAX))));
        time->setEnabled(!keys.empty());
        connect(time, &QAction::triggered, this, [this, keys, position] {
            // The start is part of the key: the comment goes in again there.
            for (const uint64_t key : keys) {
                std::optional<storage::CommentItem> item = store_.find(key);
                if (item && store_.remove(key)) {
                    // Only an item the store actually removed is added back, with its key cleared
                    // and its start set to the position.
                    item->key = 0;
                    store_.add(*item, static_cast<uint32_t>(position));
                }
            }
            refresh();
        });
    }
    QMenu* durations = menu_->addMenu("Duration");
    durations->setObjectName("CommentsDurationMenu");
    durations->setEnabled(!keys.empty());
    // Shared by every Duration item: it applies ms to each key captured when the menu was built,
    // then refreshes.
    const auto setDuration = [this, keys](uint32_t ms) {
        for (const uint64_t key : keys) {
            store_.update(key, [ms](storage::CommentItem& item) { item.duration_ms = ms; });
        }
        refresh();
    };
    // Offered only when the position lies after the first selected comment's start. Example: start
    // 2000 and position 5500 give 3500 ms, shown as "3.500 sec". The value is capped one below the
    // endless value, so this item never makes a comment endless.
    if (first && position > int64_t(first->start_ms)) {
        const auto up_to = static_cast<uint32_t>(
            std::min<int64_t>(position - first->start_ms, storage::kEndlessDuration_ms - 1));
        connect(durations->addAction(QString::asprintf("%.3f sec", up_to / 1000.0)),
                &QAction::triggered, this, [setDuration, up_to] { setDuration(up_to); });
    }
    for (const uint32_t ms : kDurations_ms) {
        connect(durations->addAction(QString::asprintf("%u sec", ms / 1000)), &QAction::triggered,
                this, [setDuration, ms] { setDuration(ms); });
    }
    connect(durations->addAction(QString::fromUtf8("\u221E")), &QAction::triggered, this,
            [setDuration] { setDuration(storage::kEndlessDuration_ms); });
    QAction* remove = menu_->addAction(
        keys.size() > 1 ? QString::asprintf("Delete selected (%i) comments", int(keys.size()))
                        : QString("Delete selected comment"));
    remove->setEnabled(!keys.empty());
    connect(remove, &QAction::triggered, this, [this, keys] {
        for (const uint64_t key : keys) {
            store_.remove(key);
        }
        refresh();
    });
    return *menu_;
}

void TFormComments::cellDoubleClicked(int row, int column) {
    // Ignores rows that have no key, such as a double-click outside the listed rows.
    if (row < 0 || row >= static_cast<int>(keys_.size())) {
        return;
    }
    if (column == 0) {
        if (const std::optional<storage::CommentItem> item = store_.find(keys_[size_t(row)]);
            item && seek_) {
            seek_(item->start_ms);
        }
    } else if (column == 2) {
        editText(row);
    }
}

void TFormComments::editText(int row) {
    // Any open editor is closed first, which saves its text, before a new one opens.
    closeEditor();
    if (row < 0 || row >= static_cast<int>(keys_.size())) {
        return;
    }
    const std::optional<storage::CommentItem> item = store_.find(keys_[size_t(row)]);
    if (!item) {
        return;
    }
    // The key, not the row, is remembered because rows follow the store's order and can shift on
    // the next poll.
    editing_key_ = item->key;
    // The table itself is not editable, so the editor is a separate widget on the viewport, laid
    // over the text cell and extended 60 pixels below it.
    editor_ = new QPlainTextEdit(table_->viewport());
    editor_->setObjectName("CommentsEditor");
    editor_->setStyleSheet("background: #ffff80; color: black;");
    editor_->setPlainText(QString::fromStdU16String(item->text).left(kMaxEditChars));
    const QRect cell = table_->visualItemRect(table_->item(row, 2));
    editor_->setGeometry(cell.adjusted(0, 0, 0, 60));
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // At most 1000 characters.
        const QString text = editor_->toPlainText();
        if (text.size() > kMaxEditChars) {
            editor_->setPlainText(text.left(kMaxEditChars));
            editor_->moveCursor(QTextCursor::End);
        }
    });
    editor_->installEventFilter(this);
    editor_->show();
    editor_->setFocus();
}

void TFormComments::closeEditor() {
    if (editor_ == nullptr) {
        return;
    }
    // editor_ is cleared first, so any event filtered while the editor is torn down finds no
    // editor and does not save twice.
    QPlainTextEdit* editor = editor_;
    editor_ = nullptr;
    editor->removeEventFilter(this);
    const std::u16string text = editor->toPlainText().toStdU16String();
    editor->hide();
    editor->deleteLater();
    store_.update(editing_key_, [&text](storage::CommentItem& item) { item.text = text; });
    refresh();
}

bool TFormComments::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        // FocusOut saves the text but is passed on to the editor; Escape also saves rather than
        // discards, and is consumed.
        if (event->type() == QEvent::FocusOut) {
            closeEditor();
            return false;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closeEditor();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sonavirex::ui
