/*
 * Keeps a map from comment key to balloon widget and turns the store's contents into widget
 * placement. apply() closes and opens balloons as the scheduler's changes say. place() sizes a
 * balloon to its text and positions it from the comment's relative x, y and its mode. The command
 * methods update the store first, then place or close the balloon concerned. Balloons closed by a
 * command, not by apply(), are reported through the closed handler.
 */
#include "ui/comment_balloons.h"

#include "storage/comments/comment_store.h"
#include "ui/comment_balloon.h"

#include <algorithm>

namespace sonavirex::ui {

TCommentBalloons::TCommentBalloons(QWidget& map_view, storage::CommentStore& store)
    : view_(map_view), store_(store) {}

// Balloons still in the map are deleted at once; those closed earlier left the map and were handed
// to deleteLater.
TCommentBalloons::~TCommentBalloons() {
    for (auto& [key, label] : balloons_) {
        delete label;
    }
}

void TCommentBalloons::apply(const app::BalloonChanges& changes) {
    for (const uint64_t key : changes.close) {
        const auto it = balloons_.find(key);
        if (it != balloons_.end()) {
            // Unlike close(), this path does not call the closed handler.
            it->second->closeEditor(); // an open editor's text is kept
            it->second->hide();
            it->second->deleteLater();
            balloons_.erase(it);
        }
    }
    for (const uint64_t key : changes.show) {
        const std::optional<storage::CommentItem> comment = store_.find(key);
        // Keys with no stored comment, and keys already shown, are skipped, so a repeated show
        // never makes a second balloon.
        if (!comment || balloons_.count(key) != 0) {
            continue;
        }
        auto* label =
            new TCommentBalloon(key, QString::fromStdU16String(comment->text), *this, view_);
        balloons_[key] = label;
        place(key, *label);
        label->show();
    }
}

void TCommentBalloons::relayout() {
    for (auto& [key, label] : balloons_) {
        place(key, *label);
    }
}

const QLabel* TCommentBalloons::balloon(uint64_t key) const {
    const auto it = balloons_.find(key);
    return it == balloons_.end() ? nullptr : it->second;
}

TCommentBalloon* TCommentBalloons::balloonWidget(uint64_t key) {
    const auto it = balloons_.find(key);
    return it == balloons_.end() ? nullptr : it->second;
}

QPoint TCommentBalloons::tipOf(uint64_t key) const {
    const std::optional<storage::CommentItem> comment = store_.find(key);
    if (!comment) {
        return {};
    }
    // x and y are fractions of the view; e.g. x 0.25 on an 800 px wide view gives 200. A missing
    // comment gives (0,0).
    return QPoint(static_cast<int>(comment->x * float(view_.width())),
                  static_cast<int>(comment->y * float(view_.height())));
}

void TCommentBalloons::moveTip(uint64_t key, QPoint tip, bool store) {
    TCommentBalloon* label = balloonWidget(key);
    const std::optional<storage::CommentItem> comment = store_.find(key);
    // With an empty view the clamp range and the divisions below would be invalid, so nothing
    // moves.
    if (label == nullptr || !comment || view_.width() <= 0 || view_.height() <= 0) {
        return;
    }
    // The tip stays inside the picture.
    tip.setX(std::clamp(tip.x(), 0, view_.width() - 1));
    tip.setY(std::clamp(tip.y(), 0, view_.height() - 1));
    // Stored as fractions of the view; e.g. tip x 399 on a 400 px view gives 0.9975, so a clamped
    // tip always stays below 1.
    if (store) {
        const float x = float(tip.x()) / float(view_.width());
        const float y = float(tip.y()) / float(view_.height());
        store_.update(key, [x, y](storage::CommentItem& item) {
            item.x = x;
            item.y = y;
        });
        place(key, *label);
        return;
    }
    // While dragging, only the widget moves, laid out from the unsaved tip and the stored mode.
    const app::BalloonTopLeft at =
        app::balloonTopLeft(comment->mode, tip.x(), tip.y(), label->width(), label->height());
    label->move(at.x, at.y);
}

void TCommentBalloons::setText(uint64_t key, const std::u16string& text) {
    // When the update fails (no such comment) the widget is left alone; otherwise the label takes
    // the text read back from the store, not the argument.
    if (!store_.update(key, [&text](storage::CommentItem& item) { item.text = text; })) {
        return;
    }
    if (TCommentBalloon* label = balloonWidget(key)) {
        label->setText(QString::fromStdU16String(store_.find(key)->text));
        place(key, *label);
    }
}

void TCommentBalloons::rotate(uint64_t key, int step) {
    store_.update(key, [step](storage::CommentItem& item) {
        // Adding kCommentModes before the modulo keeps step -1 from going below zero; e.g. with 4
        // modes, mode 0 and step -1 give (0-1+4)%4=3.
        item.mode = (item.mode + step + storage::kCommentModes) % storage::kCommentModes;
    });
    if (TCommentBalloon* label = balloonWidget(key)) {
        place(key, *label);
    }
}

// Only the store changes; the open balloon stays as it is.
void TCommentBalloons::setDuration(uint64_t key, uint32_t duration_ms) {
    store_.update(key,
                  [duration_ms](storage::CommentItem& item) { item.duration_ms = duration_ms; });
}

void TCommentBalloons::hideAtPosition(uint64_t key) {
    const int64_t position = position_ms();
    const std::optional<storage::CommentItem> comment = store_.find(key);
    if (!comment || position <= int64_t(comment->start_ms)) {
        return;
    }
    // Capped one below kEndlessDuration_ms, so the result can never equal the endless value; e.g.
    // start 10000 ms and position 12500 ms give 2500.
    const auto duration = static_cast<uint32_t>(
        std::min<int64_t>(position - comment->start_ms, storage::kEndlessDuration_ms - 1));
    store_.update(key, [duration](storage::CommentItem& item) { item.duration_ms = duration; });
    close(key);
}

void TCommentBalloons::remove(uint64_t key) {
    store_.remove(key);
    close(key);
}

void TCommentBalloons::close(uint64_t key) {
    const auto it = balloons_.find(key);
    if (it == balloons_.end()) {
        return;
    }
    TCommentBalloon* label = it->second;
    balloons_.erase(it);
    label->hide();
    label->deleteLater(); // a command of the balloon itself may be running
    // Only closes made by commands reach the handler; apply() removes its balloons without it.
    if (closed_) {
        closed_(key);
    }
}

// The height is settled before positioning, because balloonTopLeft lays the body out from the
// final size.
void TCommentBalloons::place(uint64_t key, QLabel& label) {
    const std::optional<storage::CommentItem> comment = store_.find(key);
    if (!comment) {
        return;
    }
    // The height follows the text at the balloon's width.
    const int wanted =
        label.hasHeightForWidth() ? label.heightForWidth(kBalloonWidth) : label.sizeHint().height();
    const int height = std::clamp(wanted, app::kMinBalloonHeight, app::kMaxBalloonHeight);
    label.setFixedHeight(height);
    const QPoint tip = tipOf(key);
    const app::BalloonTopLeft at =
        app::balloonTopLeft(comment->mode, tip.x(), tip.y(), label.width(), height);
    label.move(at.x, at.y);
}

} // namespace sonavirex::ui
