#pragma once

// The playback bar under the picture: a thin black bar with the record's level
// curve (silver, symmetric about the middle line), the comments as white
// brackets, the segments as yellow brackets and the pending segment start as
// a yellow tick, and the position cursor. A click or a drag moves the cursor;
// while dragging a label "position / duration" stands beside it; the release
// asks for a seek to that position (2^27 units for the whole record). A
// position change repaints at most every 0.3 s.

#include "app/playback/segment_list.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

namespace sonavirex::ui {

class TFormTrackBarPlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 24;
    static constexpr int64_t kRepaintTicks = 3'000'000; // 0.3 s

    struct Comment {
        double start_s = 0.0;
        double end_s = -1.0; // below start: to the bar's end
    };

    explicit TFormTrackBarPlay(QWidget* parent = nullptr);

    // The seek the user asked for (position units).
    void setSeekHandler(std::function<void(uint32_t units)> handler) { seek_ = std::move(handler); }

    void setDuration(double seconds);
    // now: ticks of the window's clock (for the repaint limit).
    void setPosition(uint32_t units, int64_t now);
    void loadLevelCurve(const float* levels, size_t count, float maximum);
    void setComments(std::vector<Comment> comments);
    const std::vector<Comment>& comments() const { return comments_; }
    void setSegments(const app::SegmentList& segments);

    uint32_t position() const { return position_; }
    double duration() const { return duration_s_; }
    bool hasCurve() const { return !levels_.empty(); }
    // The label shown while dragging ("" otherwise).
    QString dragLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    uint32_t unitsAt(int x) const;
    int xOf(double seconds) const;

    std::function<void(uint32_t)> seek_;
    double duration_s_ = 0.0;
    uint32_t position_ = 0;
    int64_t last_repaint_ = INT64_MIN / 2;
    std::vector<float> levels_;
    float level_max_ = 0.0f;
    std::vector<Comment> comments_;
    std::vector<app::Segment> segments_;
    double pending_start_s_ = app::kNoPendingStart;
    bool dragging_ = false;
    uint32_t drag_units_ = 0;
};

} // namespace sonavirex::ui
