#include "ui/comment_balloons.h"

#include "storage/comments/comment_store.h"

#include <algorithm>

namespace sonavirex::ui {

TCommentBalloons::TCommentBalloons(QWidget& map_view, const storage::CommentStore& store)
    : view_(map_view), store_(store) {}

TCommentBalloons::~TCommentBalloons() {
    for (auto& [key, label] : balloons_) {
        delete label;
    }
}

void TCommentBalloons::apply(const app::BalloonChanges& changes) {
    for (const uint64_t key : changes.close) {
        const auto it = balloons_.find(key);
        if (it != balloons_.end()) {
            delete it->second;
            balloons_.erase(it);
        }
    }
    for (const uint64_t key : changes.show) {
        const std::optional<storage::CommentItem> comment = store_.find(key);
        if (!comment || balloons_.count(key) != 0) {
            continue;
        }
        auto* label = new QLabel(QString::fromStdU16String(comment->text), &view_);
        label->setObjectName("CommentBalloon");
        label->setWordWrap(true);
        label->setStyleSheet("background: white; color: black; border: 1px solid #404040; "
                             "border-radius: 6px; padding: 3px;");
        label->setFixedWidth(kBalloonWidth);
        label->adjustSize();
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

void TCommentBalloons::place(uint64_t key, QLabel& label) {
    const std::optional<storage::CommentItem> comment = store_.find(key);
    if (!comment) {
        return;
    }
    const int height =
        std::clamp(label.sizeHint().height(), app::kMinBalloonHeight, app::kMaxBalloonHeight);
    label.setFixedHeight(height);
    const int tip_x = static_cast<int>(comment->x * float(view_.width()));
    const int tip_y = static_cast<int>(comment->y * float(view_.height()));
    const app::BalloonTopLeft at =
        app::balloonTopLeft(comment->mode, tip_x, tip_y, label.width(), height);
    label.move(at.x, at.y);
}

} // namespace sonavirex::ui
