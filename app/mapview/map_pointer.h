#pragma once

// What the mouse does on the map, without the window: the pointer's state
// (drag, eraser, popup point, pan) and its effect on the engine through
// MapTargets. Plane points come from MapViewGeometry; the time from the
// injected clock. Window thread only.
//
//   move          the level cursor follows; the armed eraser's cursor hole
//                 follows; a grabbed microphone is dragged once 0.5 s have
//                 passed since the press, at most every 0.1 s
//   left press    armed eraser: one hole of the cursor's size, disarmed;
//                 near a virtual microphone (0.03·D): listen to it, and
//                 grab it within 0.02·D; elsewhere: the listening point
//   left release  a microphone held longer than 0.5 s is moved there
//   right press   remembers the point for the context menu

#include "app/mapview/map_targets.h"
#include "app/mapview/map_view_geometry.h"
#include "platform/tick_clock.h"

#include <cstdint>
#include <string>

namespace sonavirex::app {

enum class MapCursor {
    Default,
    Directional,      // on a press that set the listening point or grabbed a microphone
    Level,            // the level cursor
    DirectionalLevel, // the level cursor in directional mode
    Eraser,           // the eraser is armed
};

class MapPointer {
public:
    static constexpr double kSelectRadius = 0.03; // times D
    static constexpr double kGrabRadius = 0.02;
    static constexpr double kDeleteRadius = 0.04;
    static constexpr int64_t kDragStartTicks = platform::kTicksPerSecond / 2;
    static constexpr int64_t kDragRateTicks = platform::kTicksPerSecond / 10;

    MapPointer(MapTargets& targets, const platform::TickSource& clock);

    // Each returns true when the view should repaint now.
    bool move(const PlanePoint& point);
    bool leftPress(const PlanePoint& point);
    bool leftRelease(const PlanePoint& point);
    void rightPress(const PlanePoint& point, bool onMap);

    // The eraser's easy mode ("Acoustics Eraser"); disarming clears the
    // cursor hole. Arming places the cursor hole at point.
    void armEraser(bool armed, const PlanePoint& point);
    bool eraserArmed() const { return eraser_armed_; }
    void setCursorHoleSize(engine::BlackHoleSize size);
    engine::BlackHoleSize cursorHoleSize() const { return cursor_size_; }
    // The directional-microphone button.
    void setDirectional(bool on) { directional_ = on; }
    bool directional() const { return directional_; }

    // Where the level readout is taken (the last move), and whether it is.
    bool hasCursor() const { return has_cursor_; }
    const PlanePoint& cursorPoint() const { return cursor_; }
    const PlanePoint& popupPoint() const { return popup_; }
    bool popupOnMap() const { return popup_on_map_; }
    int32_t grabbed() const { return grabbed_; }
    MapCursor cursor() const { return shape_; }
    // A tip for the user from the last action ("" when none), then cleared.
    std::string takeTip();

    static constexpr const char* kHolesFullTip =
        "All black holes are in use: delete one before placing another";

private:
    int64_t now() const { return clock_.nowTicks(); }
    void dragTo(const PlanePoint& point);

    MapTargets& targets_;
    const platform::TickSource& clock_;
    bool directional_ = false;
    bool eraser_armed_ = false;
    engine::BlackHoleSize cursor_size_ = engine::BlackHoleSize::Small;
    bool has_cursor_ = false;
    PlanePoint cursor_;
    PlanePoint popup_;
    bool popup_on_map_ = false;
    int32_t grabbed_ = -1;
    int64_t drag_start_ = 0; // ticks: the drag may start then
    int64_t drag_next_ = 0;  // and move again then
    MapCursor shape_ = MapCursor::Default;
    std::string tip_;
};

} // namespace sonavirex::app
