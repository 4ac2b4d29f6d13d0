#pragma once

// The record's map pointer while a project is open: the shared map
// interaction (the live map's mouse, wheel, zoom, pan, calibration, markers
// and level beside the cursor) acting on the record's engine through
// app::PlaybackMapTargets. A left click sets the listening point; a paused
// project shows a new hole or a new scale at once; the picture's menu ends
// with the segment commands. Window thread only; nothing here waits.

#include "app/playback/playback_map_targets.h"
#include "ui/map_pointer_interaction.h"

#include <functional>

namespace sonavirex::ui {

class TPlaybackMapView;

class TPlaybackMapInteraction : public TMapPointerInteraction {
    Q_OBJECT
public:
    // clock: the pointer's clock (drag timing); null for the steady clock.
    TPlaybackMapInteraction(TPlaybackMapView& view, app::PlaybackPlayer& player,
                            const platform::TickSource* clock = nullptr);
    ~TPlaybackMapInteraction() override;

    // More items for the picture's menu (the segment commands), after the map's.
    void setMenuExtender(std::function<void(QMenu&)> extend) { extend_ = std::move(extend); }
    app::PlaybackMapTargets& targets() { return targets_; }

protected:
    bool mapLevelAt(float x_m, float y_m, float& level_db) const override;
    engine::RenderState& renderState() override;
    bool readEngine(const std::function<void(const engine::AcousticEngine&)>& read) const override;
    void scaleChanged() override;
    void extendMenu(QMenu& menu) override;

private:
    app::PlaybackPlayer& player_;
    app::PlaybackMapTargets& targets_; // owned by the base
    std::function<void(QMenu&)> extend_;
};

} // namespace sonavirex::ui
