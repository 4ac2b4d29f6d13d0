/*
 * Draws a fixed-height playback bar and turns mouse presses and drags on it into seek requests.
 * The owner feeds it the duration, the playback position in position units, a level curve,
 * comments and segments; each setter stores its copy and schedules a repaint. paintEvent maps
 * seconds and units to x with xOf and the width, and a drag stores drag_units_ until the release
 * sets position_ and calls the seek handler.
 */
#include "ui/form_track_bar_play.h"

#include "app/playback/duration_text.h"
#include "app/playback/level_envelope.h"
#include "app/playback/playback_transport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace sonavirex::ui {
namespace {

const QColor kBackground(0, 0, 0);
const QColor kCurve(192, 192, 192);
const QColor kComment(255, 255, 255);
const QColor kSegment(255, 255, 0);
const QColor kCursor(255, 64, 64);

} // namespace

TFormTrackBarPlay::TFormTrackBarPlay(QWidget* parent) : QWidget(parent) {
    setObjectName("TFormTrackBarPlay");
    setFixedHeight(kBarHeight);
    setMouseTracking(false);
}

void TFormTrackBarPlay::setDuration(double seconds) {
    // Negative, infinite or NaN durations become 0, which turns off clicking and collapses every
    // bracket to x = 0.
    duration_s_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    update();
}

void TFormTrackBarPlay::setPosition(uint32_t units, int64_t now) {
    units = std::min(units, app::kPositionUnits);
    // An unchanged position causes no repaint.
    if (units == position_) {
        return;
    }
    position_ = units;
    // last_repaint_ starts at INT64_MIN / 2, so the first change always repaints without the
    // subtraction overflowing. A skipped repaint still stores the position, which shows at the
    // next paint.
    if (now - last_repaint_ >= kRepaintTicks) {
        last_repaint_ = now;
        update();
    }
}

void TFormTrackBarPlay::loadLevelCurve(const float* levels, size_t count, float maximum) {
    levels_.assign(levels, levels + count);
    level_max_ = maximum;
    update();
}

void TFormTrackBarPlay::setComments(std::vector<Comment> comments) {
    comments_ = std::move(comments);
    update();
}

void TFormTrackBarPlay::setSegments(const app::SegmentList& segments) {
    segments_.clear();
    // Copies the segments, so the bar does not depend on the list staying alive.
    for (int i = 0; i < segments.count(); ++i) {
        segments_.push_back(segments.at(i));
    }
    pending_start_s_ =
        segments.hasPendingStart() ? segments.pendingStart_s() : app::kNoPendingStart;
    update();
}

QString TFormTrackBarPlay::dragLabel() const {
    if (!dragging_) {
        return {};
    }
    // Both times are rounded to whole seconds for the label.
    const double at_s = app::secondsOfPositionUnits(drag_units_, duration_s_);
    return QString::fromStdString(app::durationText(std::llround(at_s)) + " / " +
                                  app::durationText(std::llround(duration_s_)));
}

uint32_t TFormTrackBarPlay::unitsAt(int x) const {
    // At least 1 so a zero or one pixel wide bar does not divide by zero. For a width of 101, x =
    // 50 gives half of kPositionUnits, and x past either end is clamped.
    const int w = std::max(1, width() - 1);
    const double fraction = std::clamp(double(x) / w, 0.0, 1.0);
    return uint32_t(std::llround(fraction * app::kPositionUnits));
}

int TFormTrackBarPlay::xOf(double seconds) const {
    if (!(duration_s_ > 0.0)) {
        return 0;
    }
    // Duration 60 s on a 601 pixel bar: 15 s gives 0.25 * 600 = 150.
    return int(std::lround(std::clamp(seconds / duration_s_, 0.0, 1.0) * (width() - 1)));
}

void TFormTrackBarPlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const int h = height();
    const int middle = h / 2;

    // Each column gives a half-height, drawn above and below the middle line, so the curve fits
    // within h - 2.
    const std::vector<float> columns =
        app::levelEnvelope(levels_.data(), levels_.size(), level_max_, width(), h - 2);
    if (!columns.empty()) {
        painter.setPen(kCurve);
        QPolygonF upper;
        QPolygonF lower;
        for (size_t x = 0; x < columns.size(); ++x) {
            upper << QPointF(double(x), middle - columns[x]);
            lower << QPointF(double(x), middle + columns[x]);
        }
        painter.drawPolyline(upper);
        painter.drawPolyline(lower);
    }

    const auto bracket = [&](int x0, int x1, const QColor& colour, int top, int bottom) {
        painter.setPen(colour);
        painter.drawLine(x0, top, x0, bottom);
        painter.drawLine(x1, top, x1, bottom);
        painter.drawLine(x0, top, x1, top);
    };
    // Comments go in the top third and segments in the rest: with h = 24, comments span y 1..8 and
    // segments y 8..22.
    for (const Comment& comment : comments_) {
        const double end = comment.end_s >= comment.start_s ? comment.end_s : duration_s_;
        bracket(xOf(comment.start_s), xOf(end), kComment, 1, h / 3);
    }
    for (const app::Segment& segment : segments_) {
        bracket(xOf(segment.start_ms / 1000.0), xOf(segment.end_ms() / 1000.0), kSegment, h / 3,
                h - 2);
    }
    if (pending_start_s_ != app::kNoPendingStart) {
        painter.setPen(kSegment);
        const int x = xOf(pending_start_s_);
        painter.drawLine(x, h / 3, x, h - 2);
    }

    // While dragging, the cursor follows the mouse and ignores position updates from playback.
    const uint32_t shown = dragging_ ? drag_units_ : position_;
    const int cursor = int(std::lround(double(shown) / app::kPositionUnits * (width() - 1)));
    painter.setPen(kCursor);
    painter.drawLine(cursor, 0, cursor, h - 1);
    if (dragging_) {
        painter.setPen(Qt::white);
        const QString label = dragLabel();
        const int text_width = painter.fontMetrics().horizontalAdvance(label) + 6;
        // The label goes to the right of the cursor unless it would run past the bar's right edge,
        // in which case it goes to the left.
        const int x = cursor + text_width < width() ? cursor + 4 : cursor - text_width;
        painter.drawText(QRect(x, 0, text_width, h), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

void TFormTrackBarPlay::mousePressEvent(QMouseEvent* event) {
    // No seeking while the duration is unknown or zero.
    if (event->button() != Qt::LeftButton || !(duration_s_ > 0.0)) {
        return;
    }
    dragging_ = true;
    drag_units_ = unitsAt(event->position().toPoint().x());
    update();
}

void TFormTrackBarPlay::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        drag_units_ = unitsAt(event->position().toPoint().x());
        update();
    }
}

void TFormTrackBarPlay::mouseReleaseEvent(QMouseEvent* event) {
    // A release arriving without a prior press here, or from another button, is ignored.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    drag_units_ = unitsAt(event->position().toPoint().x());
    // Moves the cursor at once rather than waiting for playback to report the new position.
    position_ = drag_units_;
    update();
    if (seek_) {
        seek_(drag_units_);
    }
}

} // namespace sonavirex::ui
