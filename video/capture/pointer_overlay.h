#pragma once

// The mouse pointer drawn into pictures of the screen (the desktop, or a
// window's own grab): the cursor where it is, its shadow, and the click
// indicator, stepped once a picture. Without an X display it draws nothing.

#include "video/capture/click_indicator.h"
#include "video/capture/pointer_drawing.h"
#include "video/capture/x_pointer_reader.h"

#include <string>

namespace sonavirex::video {

struct PointerLook {
    bool cursor = true;          // the cursor's image
    bool shadow = true;          // its shadow ("CursorShadow")
    bool click_indicator = true; // the icons after a button press
};

class PointerOverlay {
public:
    // False when the display cannot be opened (nothing will be drawn).
    bool open(const std::string& display);
    void setLook(const PointerLook& look) { look_ = look; }
    const PointerLook& look() const { return look_; }

    // The picture shows the screen from (origin_x, origin_y) on. Reads the
    // pointer and draws it; the click indicator advances one frame.
    void draw(const PixelTarget& picture, int origin_x, int origin_y);

private:
    XPointerReader pointer_;
    ClickIndicator clicks_;
    PointerLook look_;
};

} // namespace sonavirex::video
