/*
 * Adapts the shared map pointer to playback. The base gets a PlaybackMapTargets built over the
 * player. Level lookups, the render state, engine reads and scale changes go to the player. The
 * picture's menu gets the extender's items after a separator.
 */
#include "ui/playback_map_interaction.h"

#include "ui/playback_panel.h"

#include <QMenu>
#include <utility>

namespace sonavirex::ui {

TPlaybackMapInteraction::TPlaybackMapInteraction(TPlaybackMapView& view,
                                                 app::PlaybackPlayer& player,
                                                 const platform::TickSource* clock)
    : TMapPointerInteraction(view, std::make_unique<app::PlaybackMapTargets>(player),
                             "PlaybackMapMenu", clock),
      player_(player), targets_(static_cast<app::PlaybackMapTargets&>(mapTargets())) {}

TPlaybackMapInteraction::~TPlaybackMapInteraction() = default;

bool TPlaybackMapInteraction::mapLevelAt(float x_m, float y_m, float& level_db) const {
    return player_.mapLevelAt(x_m, y_m, level_db);
}

engine::RenderState& TPlaybackMapInteraction::renderState() {
    return player_.renderState();
}

bool TPlaybackMapInteraction::readEngine(
    const std::function<void(const engine::AcousticEngine&)>& read) const {
    // std::as_const picks the const withEngine overload, so the reader only ever sees a const
    // engine.
    return std::as_const(player_).withEngine(read);
}

void TPlaybackMapInteraction::scaleChanged() {
    player_.remapIfPaused();
}

void TPlaybackMapInteraction::extendMenu(QMenu& menu) {
    // Without an extender the menu stays exactly as the base built it, with no trailing separator.
    if (extend_) {
        menu.addSeparator();
        extend_(menu);
    }
}

} // namespace sonavirex::ui
