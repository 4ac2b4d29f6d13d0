/*
 * Each picture, reads the pointer from the X display and shifts it into the picture's coordinates.
 * Draws the click icon, then the cursor over it, as the look selects.
 */
#include "video/capture/pointer_overlay.h"

namespace sonavirex::video {

bool PointerOverlay::open(const std::string& display) {
    clicks_ = ClickIndicator{};
    return pointer_.open(display);
}

void PointerOverlay::draw(const PixelTarget& picture, int origin_x, int origin_y) {
    PointerState state;
    if (!pointer_.isOpen() || !pointer_.read(state)) {
        return;
    }
    const int x = state.x - origin_x;
    const int y = state.y - origin_y;
    // Steps even when the icons are hidden.
    const int icon = clicks_.step(state.button_down);
    if (look_.click_indicator) {
        drawClickIcon(picture, icon, x, y);
    }
    if (look_.cursor) {
        drawCursor(picture, pointer_.cursor(), x, y, look_.shadow);
    }
}

} // namespace sonavirex::video
