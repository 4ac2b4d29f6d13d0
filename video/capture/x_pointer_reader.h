#pragma once

// The mouse pointer of an X display read on a connection of its own: its
// position on the screen, whether a button (left, middle, right) is down, and
// the cursor's image through the XFixes extension (the drawn arrow where the
// server lacks it). One thread uses an instance.

#include "video/capture/pointer_drawing.h"

#include <string>

namespace sonavirex::video {

struct PointerState {
    int x = 0; // on the screen, physical pixels
    int y = 0;
    bool button_down = false;
};

class XPointerReader {
public:
    XPointerReader() = default;
    ~XPointerReader();
    XPointerReader(const XPointerReader&) = delete;
    XPointerReader& operator=(const XPointerReader&) = delete;

    // False when the display cannot be opened.
    bool open(const std::string& display);
    bool isOpen() const { return display_ != nullptr; }
    // False when the pointer is not on this display's screen.
    bool read(PointerState& state);
    // The cursor shown now (refreshed by read() when it changed).
    const CursorImage& cursor() const { return fixes_ ? cursor_ : drawnArrow(); }

private:
    void* display_ = nullptr; // Display*
    bool fixes_ = false;
    unsigned long serial_ = 0;
    CursorImage cursor_;
};

} // namespace sonavirex::video
