/*
 * Turns mouse moves and presses on the map into edits through MapTargets: listening point,
 * microphone selection and dragging, and black-hole placement by the eraser. The injected clock
 * paces drags: a press on a microphone schedules a start and a next-move time, move() drags only
 * after both have passed, and leftRelease() makes a last move if the start time has passed. The
 * popup point stored by rightPress feeds the context menu. The cursor shape follows each action.
 */
#include "app/mapview/map_pointer.h"

namespace sonavirex::app {

MapPointer::MapPointer(MapTargets& targets, const platform::TickSource& clock)
    : targets_(targets), clock_(clock) {}

bool MapPointer::move(const PlanePoint& point) {
    cursor_ = point;
    has_cursor_ = true;
    bool repaint = false;
    if (eraser_armed_) {
        // The cursor hole follows every move while the eraser is armed.
        targets_.placeHole(float(point.x), float(point.y), true, cursor_size_);
        repaint = true;
    }
    if (grabbed_ >= 0) {
        const int64_t t = now();
        // Drags wait 0.5 s after the press, then move at most every 0.1 s; moves in between return
        // false.
        if (t >= drag_start_ && t >= drag_next_) {
            dragTo(point);
            drag_next_ = t + kDragRateTicks;
            repaint = true;
        }
    } else if (!eraser_armed_) {
        // While dragging or with the eraser armed, the shape set by the press or arming is kept.
        shape_ = directional_ ? MapCursor::DirectionalLevel : MapCursor::Level;
    }
    return repaint;
}

bool MapPointer::leftPress(const PlanePoint& point) {
    if (!targets_.engineInstalled()) {
        return false;
    }
    if (eraser_armed_) {
        // A non-positive result means no slot was free, so a tip is left for takeTip().
        if (targets_.placeHole(float(point.x), float(point.y), false, cursor_size_) <= 0) {
            tip_ = kHolesFullTip;
        }
        // One press places one hole and always disarms, removing the cursor hole.
        armEraser(false, point);
        return true;
    }
    const double d = point.z;
    // In directional mode the nearest-microphone search is skipped, so every press sets the
    // listening point.
    const NearestMic nearest =
        directional_ ? NearestMic{} : targets_.nearestVirtualMic(float(point.x), float(point.y));
    // Radii scale with D: at D = 10 m a microphone is selected within 0.3 m and grabbed within 0.2
    // m; between 0.2 and 0.3 m it is only listened to.
    if (nearest.id >= 0 && nearest.distance_m < kSelectRadius * d) {
        targets_.listenToVirtualMic(nearest.id);
        if (nearest.distance_m < kGrabRadius * d) {
            grabbed_ = nearest.id;
            drag_start_ = now() + kDragStartTicks;
            drag_next_ = now() + kDragRateTicks;
            shape_ = MapCursor::Directional;
        }
        return true;
    }
    targets_.setListeningPoint(float(point.x), float(point.y));
    shape_ = MapCursor::Directional;
    return true;
}

bool MapPointer::leftRelease(const PlanePoint& point) {
    if (grabbed_ < 0) {
        return false;
    }
    bool moved = false;
    // A release before the 0.5 s start leaves the microphone where it was and asks for no repaint.
    if (now() >= drag_start_) {
        dragTo(point);
        moved = true;
    }
    grabbed_ = -1;
    shape_ = MapCursor::Default;
    return moved;
}

void MapPointer::rightPress(const PlanePoint& point, bool onMap) {
    popup_ = point;
    popup_on_map_ = onMap;
}

void MapPointer::armEraser(bool armed, const PlanePoint& point) {
    eraser_armed_ = armed;
    if (armed) {
        targets_.placeHole(float(point.x), float(point.y), true, cursor_size_);
        shape_ = MapCursor::Eraser;
    } else {
        targets_.removeCursorHole();
        shape_ = MapCursor::Default;
    }
}

void MapPointer::setCursorHoleSize(engine::BlackHoleSize size) {
    cursor_size_ = size;
    // The cursor hole is resized in place only once a move has given it a point.
    if (eraser_armed_ && has_cursor_) {
        targets_.placeHole(float(cursor_.x), float(cursor_.y), true, cursor_size_);
    }
}

std::string MapPointer::takeTip() {
    std::string tip;
    // Swapping empties tip_, so each tip is returned once.
    tip.swap(tip_);
    return tip;
}

void MapPointer::dragTo(const PlanePoint& point) {
    // The microphone is listened to only when the move succeeds.
    if (targets_.moveVirtualMic(grabbed_, float(point.x), float(point.y))) {
        targets_.listenToVirtualMic(grabbed_);
    }
}

} // namespace sonavirex::app
