#pragma once

// The map over the camera picture. refresh() (on each map-ready) copies the
// latest picture and the published map values into the overlay frame and
// composes it into one image with the composer the headless tool uses too;
// painting only draws that image, 1:1 or scaled to the view.

#include "ui/map_surface.h"

#include <string>

namespace sonavirex::engine {
class PublishedMap;
struct RenderState;
} // namespace sonavirex::engine

namespace sonavirex::app {
class LiveCamera;
}

namespace sonavirex::ui {

class TMapView : public TMapSurface {
    Q_OBJECT
public:
    TMapView(const app::LiveCamera& camera, const engine::PublishedMap& map,
             const engine::RenderState& render, QWidget* parent = nullptr);
    ~TMapView() override;

    void refresh() override;
    // The array level drawn into the picture from the next refresh on (the
    // frame keeps what the shown picture was composed with).
    void setLevelText(std::string text) { level_text_ = std::move(text); }

private:
    const app::LiveCamera& camera_;
    const engine::PublishedMap& map_;
    const engine::RenderState& render_;
    std::string level_text_; // for the next refresh
};

} // namespace sonavirex::ui
