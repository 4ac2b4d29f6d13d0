/*
 * Holds the map view's zoom state (on/off, step, pan offset) and derives the picture box from it
 * for any panel size. The panel size is passed in on every call rather than stored. Every change
 * to the pan ends in clamp, which writes the box's left and top back into left_ and top_ so they
 * always describe a box that covers the panel.
 */
#include "app/mapview/view_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonavirex::app {

// The view zoom is 1 when the zoom is on, and also for an FBS that is zero, negative or not
// finite.
double ViewZoom::viewZoom(float fbs) const {
    if (on_ || !std::isfinite(fbs) || fbs <= 0.0f) {
        return 1.0;
    }
    return 1.0 / double(fbs);
}

void ViewZoom::setOn(bool on, int panelWidth, int panelHeight) {
    if (on == on_) {
        return;
    }
    const double before = boxZoom();
    const BoxRect old = box(panelWidth, panelHeight);
    on_ = on;
    // Ratio of the new box zoom to the old; it is 1 when toggling with box_zoom_ at 1.0.
    const double ratio = boxZoom() / before;
    // The panel's centre stays on the same point of the picture.
    left_ = int(std::lround(panelWidth / 2.0 - (panelWidth / 2.0 - old.left) * ratio));
    top_ = int(std::lround(panelHeight / 2.0 - (panelHeight / 2.0 - old.top) * ratio));
    clamp(panelWidth, panelHeight);
}

bool ViewZoom::setStep(double zoom, int panelWidth, int panelHeight) {
    // The 1e-9 slack admits steps that rounding pushed just outside 1.0..2.0.
    if (!std::isfinite(zoom) || zoom < 1.0 - 1e-9 || zoom > 2.0 + 1e-9) {
        return false;
    }
    const BoxRect old = box(panelWidth, panelHeight);
    // Measured against boxZoom(), which is 1 when the zoom was off, so a step taken from off
    // scales from the full-panel box.
    const double ratio = zoom / boxZoom();
    on_ = true;
    box_zoom_ = zoom;
    left_ = int(std::lround(panelWidth / 2.0 - (panelWidth / 2.0 - old.left) * ratio));
    top_ = int(std::lround(panelHeight / 2.0 - (panelHeight / 2.0 - old.top) * ratio));
    clamp(panelWidth, panelHeight);
    return true;
}

BoxRect ViewZoom::box(int panelWidth, int panelHeight) const {
    const double z = boxZoom();
    const int width = int(std::lround(panelWidth * z));
    const int height = int(std::lround(panelHeight * z));
    BoxRect rect{left_, top_, width, height};
    rect.left =
        width <= panelWidth ? (panelWidth - width) / 2 : std::clamp(left_, panelWidth - width, 0);
    rect.top = height <= panelHeight ? (panelHeight - height) / 2
                                     : std::clamp(top_, panelHeight - height, 0);
    return rect;
}

void ViewZoom::panBy(int dx, int dy, int panelWidth, int panelHeight) {
    if (!on_) {
        return;
    }
    left_ += dx;
    top_ += dy;
    clamp(panelWidth, panelHeight);
}

// box() already applies the limits, so storing its corner is the clamp.
void ViewZoom::clamp(int panelWidth, int panelHeight) {
    const BoxRect rect = box(panelWidth, panelHeight);
    left_ = rect.left;
    top_ = rect.top;
}

std::string ViewZoom::stepCaption(double zoom) {
    if (std::fabs(zoom - 1.0) < 1e-9) {
        return "Panorame (video)";
    }
    char text[16];
    // The 16-byte buffer is enough for the two-decimal captions of the 1.0..2.0 steps.
    std::snprintf(text, sizeof text, "x%.2f", zoom);
    return text;
}

} // namespace sonavirex::app
