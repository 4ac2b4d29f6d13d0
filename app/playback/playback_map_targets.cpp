/*
 * Forwards the map pointer's actions on a playing project to the player. The listening point is
 * kept locally, passed to the player and reported to the handler. Virtual microphone deletion goes
 * through the player's engine lock, and the id being listened to is tracked here.
 */
#include "app/playback/playback_map_targets.h"

#include "engine/core/acoustic_engine.h"

namespace sonavirex::app {

using engine::AcousticEngine;

void PlaybackMapTargets::setListeningPoint(float x_m, float y_m) {
    point_x_ = x_m;
    point_y_ = y_m;
    player_.setListeningPoint(x_m, y_m);
    if (point_handler_) {
        point_handler_(x_m, y_m);
    }
}

bool PlaybackMapTargets::deleteVirtualMic(int32_t id) {
    bool deleted = false;
    player_.withEngine(
        [&](AcousticEngine& engine) { deleted = engine.listening().deleteVirtualMic(id); });
    // The listened id is cleared only when the microphone just deleted was the one being heard.
    if (deleted && listened_ == id) {
        listened_ = -1;
    }
    return deleted;
}

void PlaybackMapTargets::deleteAllVirtualMics() {
    player_.withEngine([](AcousticEngine& engine) { engine.listening().deleteAllVirtualMics(); });
    // Cleared even when no engine exists and nothing was deleted.
    listened_ = -1;
}

void PlaybackMapTargets::listenToVirtualMic(int32_t id) {
    listened_ = id;
}

} // namespace sonavirex::app
