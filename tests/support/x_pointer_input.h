#pragma once

// The X server's pointer moved and its buttons pressed through XTest, as a
// person's hand would, for the tests that record the screen.
//
// Include it last: Xlib's macros (None, Bool, Status) would clash with
// headers after it.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sonavirex::test {

inline bool hasXTest(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
}

// Moves the pointer to (x, y) of the root window, done once this returns.
inline void warpPointer(Display* display, int x, int y) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

inline void pressButton(Display* display, unsigned button, bool down) {
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}

} // namespace sonavirex::test
