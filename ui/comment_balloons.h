#pragma once

// The comments' balloons over the map: child widgets of the map view, one
// per comment the scheduler shows, with the tip at the comment's place in
// the picture and the body laid out by its mode. Window thread only.

#include "app/live/comment_scheduler.h"

#include <QLabel>
#include <QWidget>
#include <map>

namespace sonavirex::storage {
class CommentStore;
}

namespace sonavirex::ui {

class TCommentBalloons {
public:
    static constexpr int kBalloonWidth = 160;

    TCommentBalloons(QWidget& map_view, const storage::CommentStore& store);
    ~TCommentBalloons();
    TCommentBalloons(const TCommentBalloons&) = delete;
    TCommentBalloons& operator=(const TCommentBalloons&) = delete;

    void apply(const app::BalloonChanges& changes);
    // Places every balloon again (the map view was resized).
    void relayout();
    int count() const { return static_cast<int>(balloons_.size()); }
    const QLabel* balloon(uint64_t key) const;

private:
    void place(uint64_t key, QLabel& label);

    QWidget& view_;
    const storage::CommentStore& store_;
    std::map<uint64_t, QLabel*> balloons_;
};

} // namespace sonavirex::ui
