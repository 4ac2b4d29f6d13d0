#pragma once

// The "Comments" list window: one row per comment with its time, duration
// and text, refreshed twice a second from the comment store. A double click
// on the time asks the window to move playback there; a double click on the
// text opens a yellow in-place editor (at most 1000 characters). Its pop-up
// menu sets the start to the current position, the duration, or deletes the
// selected comments; every edit goes to the store.

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

class QMenu;
class QPlainTextEdit;
class QTableWidget;

namespace sonavirex::storage {
class CommentStore;
}

namespace sonavirex::ui {

class TFormComments : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxEditChars = 1000;

    TFormComments(storage::CommentStore& store, QWidget* parent = nullptr);

    void refresh();
    QTableWidget& table() { return *table_; }

    // The time line's position in ms (negative: none).
    void setPosition(std::function<int64_t()> position) { position_ = std::move(position); }
    // Asked to move playback to a comment's start (ms).
    void setSeekHandler(std::function<void(uint32_t)> seek) { seek_ = std::move(seek); }

    // The pop-up menu for the selected rows, as the right button shows it.
    QMenu& buildMenu();
    QMenu* menu() { return menu_; }
    // The in-place editor of a row's text (double click on the text cell).
    void editText(int row);
    QPlainTextEdit* editor() { return editor_; }
    void closeEditor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<uint64_t> selectedKeys() const;
    void cellDoubleClicked(int row, int column);

    storage::CommentStore& store_;
    QTableWidget* table_ = nullptr;
    QTimer timer_;
    std::vector<uint64_t> keys_; // the key of each row, as last refreshed
    std::function<int64_t()> position_;
    std::function<void(uint32_t)> seek_;
    QMenu* menu_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    uint64_t editing_key_ = 0;
};

// "12.345 s"; "∞" for an endless duration.
QString commentTimeText(uint32_t ms);

} // namespace sonavirex::ui
