#pragma once

// The "Comments" list window: one row per comment with its time, duration
// and text, refreshed twice a second from the comment store.

#include <QDialog>
#include <QTimer>

class QTableWidget;

namespace sonavirex::storage {
class CommentStore;
}

namespace sonavirex::ui {

class TFormComments : public QDialog {
    Q_OBJECT
public:
    TFormComments(const storage::CommentStore& store, QWidget* parent = nullptr);

    void refresh();
    QTableWidget& table() { return *table_; }

private:
    const storage::CommentStore& store_;
    QTableWidget* table_ = nullptr;
    QTimer timer_;
};

// "12.345 s"; "∞" for an endless duration.
QString commentTimeText(uint32_t ms);

} // namespace sonavirex::ui
