#include "app/live/live_map_targets.h"

#include "engine/listening/listening_selection.h"

namespace sonavirex::app {

using engine::AcousticEngine;

bool LiveMapTargets::engineInstalled() const {
    return host_.withEngine([](const AcousticEngine&) {});
}

bool LiveMapTargets::planeExtent(float& halfFieldX, float& halfFieldY, float& distance_m) const {
    return host_.withEngine([&](const AcousticEngine& engine) {
        halfFieldX = engine.settings().halfFieldTanX;
        halfFieldY = engine.settings().halfFieldTanY;
        distance_m = engine.settings().baseDistance_m;
    });
}

float LiveMapTargets::baseDistance_m() const {
    float distance = 0.0f;
    host_.withEngine(
        [&](const AcousticEngine& engine) { distance = engine.settings().baseDistance_m; });
    return distance;
}

void LiveMapTargets::setListeningPoint(float x_m, float y_m) {
    if (point_handler_) {
        point_handler_(x_m, y_m);
        return;
    }
    ListeningPlan plan = host_.listeningPlan();
    plan.point = array::MicPosition{x_m, y_m, 0.0f};
    host_.setListeningPlan(plan);
}

std::vector<PlacedMic> LiveMapTargets::virtualMics() const {
    std::vector<PlacedMic> mics;
    host_.withEngine([&](const AcousticEngine& engine) {
        for (const engine::VirtualMic& mic : engine.listening().virtualMics()) {
            mics.push_back({mic.id, mic.position.x, mic.position.y});
        }
    });
    return mics;
}

NearestMic LiveMapTargets::nearestVirtualMic(float x_m, float y_m) const {
    NearestMic nearest;
    host_.withEngine([&](const AcousticEngine& engine) {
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

int32_t LiveMapTargets::nextFreeVirtualMicId() const {
    int32_t id = -1;
    host_.withEngine([&](const AcousticEngine& engine) {
        const engine::ListeningStage& stage = engine.listening();
        id = stage.virtualMicCount() < stage.virtualMicCapacity() ? stage.nextFreeVirtualMicId()
                                                                  : -1;
    });
    return id;
}

bool LiveMapTargets::addVirtualMic(int32_t id, float x_m, float y_m) {
    bool added = false;
    host_.withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        added = engine.listening().addVirtualMic(id, array::MicPosition{x_m, y_m, d}) >= 0;
    });
    return added;
}

bool LiveMapTargets::moveVirtualMic(int32_t id, float x_m, float y_m) {
    bool moved = false;
    host_.withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        moved = engine.listening().moveVirtualMic(id, array::MicPosition{x_m, y_m, d});
    });
    return moved;
}

bool LiveMapTargets::deleteVirtualMic(int32_t id) {
    bool deleted = false;
    host_.withEngine([&](AcousticEngine& engine) {
        engine::ListeningStage& stage = engine.listening();
        if (stage.selection() == engine::kListenVirtualMicBase + id) {
            stage.select(engine::kListenNothing);
        }
        deleted = stage.deleteVirtualMic(id);
    });
    return deleted;
}

void LiveMapTargets::deleteAllVirtualMics() {
    host_.withEngine([&](AcousticEngine& engine) {
        engine::ListeningStage& stage = engine.listening();
        if (engine::listensToVirtualMic(stage.selection())) {
            stage.select(engine::kListenNothing);
        }
        stage.deleteAllVirtualMics();
    });
}

void LiveMapTargets::listenToVirtualMic(int32_t id) {
    const int32_t selection = id >= 0 ? engine::kListenVirtualMicBase + id : engine::kListenNothing;
    ListeningPlan plan = host_.listeningPlan();
    plan.selection = selection;
    host_.setListeningPlan(plan);
}

int32_t LiveMapTargets::listenedVirtualMic() const {
    int32_t id = -1;
    host_.withEngine([&](const AcousticEngine& engine) {
        const int32_t selection = engine.listening().selection();
        id = engine::listensToVirtualMic(selection) ? engine::virtualMicOf(selection) : -1;
    });
    return id;
}

int LiveMapTargets::placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) {
    int count = 0;
    host_.withEngine(
        [&](AcousticEngine& engine) { count = engine.blackHoles().place(x_m, y_m, cursor, size); });
    return count;
}

int LiveMapTargets::findHole(float x_m, float y_m) const {
    int index = -1;
    host_.withEngine(
        [&](const AcousticEngine& engine) { index = engine.blackHoles().find(x_m, y_m); });
    return index;
}

bool LiveMapTargets::removeHole(float x_m, float y_m) {
    bool removed = false;
    host_.withEngine(
        [&](AcousticEngine& engine) { removed = engine.blackHoles().remove(x_m, y_m); });
    return removed;
}

void LiveMapTargets::removeCursorHole() {
    host_.withEngine([](AcousticEngine& engine) { engine.blackHoles().removeCursor(); });
}

void LiveMapTargets::clearHoles() {
    host_.withEngine([](AcousticEngine& engine) { engine.blackHoles().clear(); });
}

engine::BlackHoleRecords LiveMapTargets::holes() const {
    engine::BlackHoleRecords records{};
    host_.withEngine(
        [&](const AcousticEngine& engine) { records = engine.blackHoles().snapshot(); });
    return records;
}

} // namespace sonavirex::app
