#pragma once

// Which click icon a captured frame shows: the first while a mouse button is
// down, then the following four, one per frame, after it is released.

namespace sonavirex::video {

class ClickIndicator {
public:
    // One frame with the button state read for it; the icon to draw
    // (0 .. 4) or -1 for none.
    int step(bool button_down);

private:
    int after_release_ = -1; // icons shown since the release, -1 none pending
};

} // namespace sonavirex::video
