#pragma once

// The mouse and context menu of the record's map while a project plays: the
// same pointer, menu and markers as the live map (app/mapview), acting on
// the record's engine through app::PlaybackMapTargets. A left click sets the
// listening point, the right button places, selects and deletes virtual
// microphones and black holes; a paused project shows the map with a new
// hole at once. The picture fills the view, so pixels and plane points
// convert over the view's size. Window thread only; nothing here waits.

#include "app/mapview/map_pointer.h"
#include "app/mapview/map_view_geometry.h"
#include "app/mapview/view_zoom.h"
#include "app/playback/playback_map_targets.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <string>

class QMenu;

namespace sonavirex::engine {
struct PixelSurface;
}

namespace sonavirex::ui {

class TPlaybackMapView;

class TPlaybackMapInteraction : public QObject {
    Q_OBJECT
public:
    // clock: the pointer's clock (drag timing); null for the steady clock.
    TPlaybackMapInteraction(TPlaybackMapView& view, app::PlaybackPlayer& player,
                            const platform::TickSource* clock = nullptr);
    ~TPlaybackMapInteraction() override;

    void setTipHandler(std::function<void(const std::string&)> tip) { tip_ = std::move(tip); }
    // More items for the picture's menu (the segment commands), after the map's.
    void setMenuExtender(std::function<void(QMenu&)> extend) { extend_ = std::move(extend); }

    app::MapViewGeometry viewGeometry() const;
    app::PlanePoint planeAt(QPoint viewPixel) const;
    QPoint viewPixelOf(double x_m, double y_m) const;

    app::PlaybackMapTargets& targets() { return targets_; }
    app::MapPointer& pointer() { return pointer_; }
    QMenu* contextMenu() const { return menu_; }
    void openMenu(QPoint viewPixel, QPoint globalPixel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void decorate(const engine::PixelSurface& surface);
    void changed();
    void showTip();

    TPlaybackMapView& view_;
    app::PlaybackMapTargets targets_;
    app::MapPointer pointer_;
    app::ViewZoom zoom_; // the record's map is not zoomed: only the menu reads it
    std::function<void(const std::string&)> tip_;
    std::function<void(QMenu&)> extend_;
    QMenu* menu_ = nullptr;
};

} // namespace sonavirex::ui
