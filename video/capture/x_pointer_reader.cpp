/*
 * Reads the X pointer's screen position, its button state and its cursor image through Xlib and
 * XFixes. open connects to a display, closing any earlier connection, and checks for XFixes. read
 * queries the pointer on the default root window. With XFixes it also refreshes the cached copy of
 * the cursor image, but only when the cursor serial changes. display_ is stored untyped and cast
 * back through asDisplay.
 */
#include "video/capture/x_pointer_reader.h"

#include "infra/log/diagnostic_log.h"

// Last: Xlib's macros (None, Bool, Status) would clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace sonavirex::video {
namespace {

Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}

} // namespace

XPointerReader::~XPointerReader() {
    if (display_ != nullptr) {
        XCloseDisplay(asDisplay(display_));
    }
}

// Any earlier connection is closed first. When the new one fails, display_ is null, so read
// returns false.
bool XPointerReader::open(const std::string& display) {
    if (display_ != nullptr) {
        XCloseDisplay(asDisplay(display_));
    }
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    fixes_ = XFixesQueryExtension(asDisplay(display_), &event_base, &error_base) != 0;
    // The serial and the cursor copy are reset so that the first read copies the image.
    serial_ = 0;
    cursor_ = CursorImage{};
    if (!fixes_) {
        log("Pointer of '%s': no XFixes, an arrow stands for the cursor\n", display.c_str());
    }
    return true;
}

bool XPointerReader::read(PointerState& state) {
    Display* display = asDisplay(display_);
    if (display == nullptr) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    // Coordinates are relative to the root window. XQueryPointer reports False when the pointer is
    // on another screen, and read then fails.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y,
                       &window_x, &window_y, &mask)) {
        return false;
    }
    state.x = root_x;
    state.y = root_y;
    // The wheel's buttons (4, 5) are no clicks.
    state.button_down = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    if (fixes_) {
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (image != nullptr) {
            // An empty copy forces a refresh even when the serial matches, as on the first read
            // after open.
            if (image->cursor_serial != serial_ || cursor_.empty()) {
                serial_ = image->cursor_serial;
                cursor_.width = image->width;
                cursor_.height = image->height;
                cursor_.hot_x = image->xhot;
                cursor_.hot_y = image->yhot;
                cursor_.argb.resize(size_t(image->width) * size_t(image->height));
                // Xlib hands the 32-bit pixels over in longs.
                for (size_t i = 0; i < cursor_.argb.size(); ++i) {
                    // Each long is reduced to its low 32 bits.
                    cursor_.argb[i] = uint32_t(image->pixels[i]);
                }
            }
            // Each image is freed after use, whether or not it was copied.
            XFree(image);
        }
    }
    return true;
}

} // namespace sonavirex::video
