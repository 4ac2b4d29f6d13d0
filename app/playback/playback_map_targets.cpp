#include "app/playback/playback_map_targets.h"

#include "engine/core/acoustic_engine.h"

namespace sonavirex::app {

using engine::AcousticEngine;

bool PlaybackMapTargets::engineInstalled() const {
    return player_.withEngine([](const AcousticEngine&) {});
}

bool PlaybackMapTargets::planeExtent(float& halfFieldX, float& halfFieldY,
                                     float& distance_m) const {
    return player_.withEngine([&](const AcousticEngine& engine) {
        halfFieldX = engine.settings().halfFieldTanX;
        halfFieldY = engine.settings().halfFieldTanY;
        distance_m = engine.settings().baseDistance_m;
    });
}

float PlaybackMapTargets::baseDistance_m() const {
    float distance = 0.0f;
    player_.withEngine(
        [&](const AcousticEngine& engine) { distance = engine.settings().baseDistance_m; });
    return distance;
}

void PlaybackMapTargets::setListeningPoint(float x_m, float y_m) {
    point_x_ = x_m;
    point_y_ = y_m;
    if (point_handler_) {
        point_handler_(x_m, y_m);
    }
}

std::vector<PlacedMic> PlaybackMapTargets::virtualMics() const {
    std::vector<PlacedMic> mics;
    player_.withEngine([&](const AcousticEngine& engine) {
        for (const engine::VirtualMic& mic : engine.listening().virtualMics()) {
            mics.push_back({mic.id, mic.position.x, mic.position.y});
        }
    });
    return mics;
}

NearestMic PlaybackMapTargets::nearestVirtualMic(float x_m, float y_m) const {
    NearestMic nearest;
    player_.withEngine([&](const AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        const std::vector<engine::VirtualMic> mics = engine.listening().virtualMics();
        const engine::NearestVirtualMic n =
            engine.listening().nearestVirtualMic(array::MicPosition{x_m, y_m, d});
        if (n.index >= 0 && size_t(n.index) < mics.size()) {
            nearest = NearestMic{mics[size_t(n.index)].id, n.distance_m};
        }
    });
    return nearest;
}

int32_t PlaybackMapTargets::nextFreeVirtualMicId() const {
    int32_t id = -1;
    player_.withEngine([&](const AcousticEngine& engine) {
        const engine::ListeningStage& stage = engine.listening();
        id = stage.virtualMicCount() < stage.virtualMicCapacity() ? stage.nextFreeVirtualMicId()
                                                                  : -1;
    });
    return id;
}

bool PlaybackMapTargets::addVirtualMic(int32_t id, float x_m, float y_m) {
    bool added = false;
    player_.withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        added = engine.listening().addVirtualMic(id, array::MicPosition{x_m, y_m, d}) >= 0;
    });
    return added;
}

bool PlaybackMapTargets::moveVirtualMic(int32_t id, float x_m, float y_m) {
    bool moved = false;
    player_.withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        moved = engine.listening().moveVirtualMic(id, array::MicPosition{x_m, y_m, d});
    });
    return moved;
}

bool PlaybackMapTargets::deleteVirtualMic(int32_t id) {
    bool deleted = false;
    player_.withEngine(
        [&](AcousticEngine& engine) { deleted = engine.listening().deleteVirtualMic(id); });
    if (deleted && listened_ == id) {
        listened_ = -1;
    }
    return deleted;
}

void PlaybackMapTargets::deleteAllVirtualMics() {
    player_.withEngine([](AcousticEngine& engine) { engine.listening().deleteAllVirtualMics(); });
    listened_ = -1;
}

void PlaybackMapTargets::listenToVirtualMic(int32_t id) {
    listened_ = id;
}

// Holes change the map: a paused project shows the new one at once.
int PlaybackMapTargets::placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) {
    int count = 0;
    player_.withEngine(
        [&](AcousticEngine& engine) { count = engine.blackHoles().place(x_m, y_m, cursor, size); });
    if (count > 0) {
        player_.remapIfPaused();
    }
    return count;
}

int PlaybackMapTargets::findHole(float x_m, float y_m) const {
    int index = -1;
    player_.withEngine(
        [&](const AcousticEngine& engine) { index = engine.blackHoles().find(x_m, y_m); });
    return index;
}

bool PlaybackMapTargets::removeHole(float x_m, float y_m) {
    bool removed = false;
    player_.withEngine(
        [&](AcousticEngine& engine) { removed = engine.blackHoles().remove(x_m, y_m); });
    if (removed) {
        player_.remapIfPaused();
    }
    return removed;
}

void PlaybackMapTargets::removeCursorHole() {
    if (player_.withEngine([](AcousticEngine& engine) { engine.blackHoles().removeCursor(); })) {
        player_.remapIfPaused();
    }
}

void PlaybackMapTargets::clearHoles() {
    if (player_.withEngine([](AcousticEngine& engine) { engine.blackHoles().clear(); })) {
        player_.remapIfPaused();
    }
}

engine::BlackHoleRecords PlaybackMapTargets::holes() const {
    engine::BlackHoleRecords records{};
    player_.withEngine(
        [&](const AcousticEngine& engine) { records = engine.blackHoles().snapshot(); });
    return records;
}

} // namespace sonavirex::app
