#include "ui/form_comments.h"

#include "storage/comments/comment_store.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sonavirex::ui {

QString commentTimeText(uint32_t ms) {
    if (ms == storage::kEndlessDuration_ms) {
        return QString::fromUtf8("\u221E");
    }
    return QString::asprintf("%.3f s", double(ms) / 1000.0);
}

TFormComments::TFormComments(const storage::CommentStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle("Comments");
    setObjectName("FormComments");
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({"Time", "Duration", "Text"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(420, 240);
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &TFormComments::refresh);
    timer_.start();
    refresh();
}

void TFormComments::refresh() {
    const std::vector<storage::CommentItem> items = store_.items();
    table_->setRowCount(static_cast<int>(items.size()));
    for (int row = 0; row < static_cast<int>(items.size()); ++row) {
        const storage::CommentItem& item = items[size_t(row)];
        const QString cells[3] = {commentTimeText(item.start_ms), commentTimeText(item.duration_ms),
                                  QString::fromStdU16String(item.text)};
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

} // namespace sonavirex::ui
