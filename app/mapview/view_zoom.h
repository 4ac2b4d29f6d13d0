#pragma once

// The map view's zoom and pan. With the zoom off ("Panorame (audio)") the
// picture box fills the panel and the picture is drawn in it at the view
// zoom 1 / FBS, so the whole acoustic field shows. With the zoom on the
// view zoom is 1 and the box is Z times the panel (Z one of 1.0, 1.2, ...,
// 2.0); the box can then be panned, and it always covers the panel (it is
// centred where it is smaller). Window thread only.

#include <array>
#include <string>

namespace sonavirex::app {

struct BoxRect {
    int left = 0; // the box's offset inside the panel (0 or negative)
    int top = 0;
    int width = 0;
    int height = 0;
};

class ViewZoom {
public:
    static constexpr std::array<double, 10> kSteps{1.0, 1.2, 1.3, 1.4, 1.5,
                                                   1.6, 1.7, 1.8, 1.9, 2.0};

    bool on() const { return on_; }
    double boxZoom() const { return on_ ? box_zoom_ : 1.0; }
    // z: 1 with the zoom on, else 1 / FBS (1 for an FBS that is not positive).
    double viewZoom(float fbs) const;

    // The zoom button or "Panorame (audio)".
    void setOn(bool on, int panelWidth, int panelHeight);
    // A zoom step: presses the zoom button. Keeps the box centred on the
    // same point of the picture. False (nothing changed) outside 1.0..2.0.
    bool setStep(double zoom, int panelWidth, int panelHeight);

    // The box inside a panel of this size.
    BoxRect box(int panelWidth, int panelHeight) const;
    // Moves the box by the mouse's displacement (zoom on only), clamped so
    // the box covers the panel.
    void panBy(int dx, int dy, int panelWidth, int panelHeight);

    // The menu's caption of a step ("Panorame (video)" for 1.0, "x1.20" ...).
    static std::string stepCaption(double zoom);

private:
    void clamp(int panelWidth, int panelHeight);

    bool on_ = false;
    double box_zoom_ = 1.0;
    int left_ = 0;
    int top_ = 0;
};

} // namespace sonavirex::app
