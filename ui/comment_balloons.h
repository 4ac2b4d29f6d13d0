#pragma once

// The comments' balloons over the map: child widgets of the map view, one
// per comment the scheduler shows, with the tip at the comment's place in
// the picture and the body laid out by its mode. The balloons' commands
// (move, edit, rotate, duration, hide, delete) change the comment store here,
// one change counted each, and a balloon closed by a command is reported so
// that the scheduler may show it again. Window thread only.

#include "app/live/comment_scheduler.h"

#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace sonavirex::storage {
class CommentStore;
}

namespace sonavirex::ui {

class TCommentBalloon;

class TCommentBalloons {
public:
    static constexpr int kBalloonWidth = 160;
    // The durations of the balloon's menu, in ms.
    static constexpr uint32_t kDurations_ms[] = {3000, 5000, 7000, 10000, 15000};

    TCommentBalloons(QWidget& map_view, storage::CommentStore& store);
    ~TCommentBalloons();
    TCommentBalloons(const TCommentBalloons&) = delete;
    TCommentBalloons& operator=(const TCommentBalloons&) = delete;

    // The time line's position in ms (negative: none), for Hide.
    void setPosition(std::function<int64_t()> position) { position_ = std::move(position); }
    // Told the key of a balloon a command closed.
    void setClosedHandler(std::function<void(uint64_t)> closed) { closed_ = std::move(closed); }

    void apply(const app::BalloonChanges& changes);
    // Places every balloon again (the map view was resized).
    void relayout();
    int count() const { return static_cast<int>(balloons_.size()); }
    const QLabel* balloon(uint64_t key) const;
    TCommentBalloon* balloonWidget(uint64_t key);

    // The balloons' commands.
    storage::CommentStore& store() { return store_; }
    int64_t position_ms() const { return position_ ? position_() : -1; }
    // The tip in view pixels.
    QPoint tipOf(uint64_t key) const;
    // Moves the balloon with its tip there; store: the comment's place
    // changes too (one change).
    void moveTip(uint64_t key, QPoint tip, bool store);
    void setText(uint64_t key, const std::u16string& text);
    void rotate(uint64_t key, int step);
    // kEndlessDuration_ms: endless ("Reset ").
    void setDuration(uint64_t key, uint32_t duration_ms);
    // The comment ends at the current position; its balloon closes.
    void hideAtPosition(uint64_t key);
    void remove(uint64_t key);

private:
    void place(uint64_t key, QLabel& label);
    void close(uint64_t key);

    QWidget& view_;
    storage::CommentStore& store_;
    std::map<uint64_t, TCommentBalloon*> balloons_;
    std::function<int64_t()> position_;
    std::function<void(uint64_t)> closed_;
};

} // namespace sonavirex::ui
