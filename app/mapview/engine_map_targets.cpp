/*
 * Implements MapTargets by handing each engine query or change to the owner's withEngine as a
 * lambda. Every method starts from a default result (false, 0, -1, an empty list or empty
 * records), and that default is returned when withEngine finds no engine. Const methods reach the
 * const overload; the editing methods use the other. After a hole change, holesChanged is called
 * once withEngine has returned.
 */
#include "app/mapview/engine_map_targets.h"

#include "app/mapview/map_maxima.h"

#include <algorithm>

namespace sonavirex::app {

using engine::AcousticEngine;

// The lambda is empty, so the result only says whether an engine was there.
bool EngineMapTargets::engineInstalled() const {
    return withEngine([](const AcousticEngine&) {});
}

bool EngineMapTargets::planeExtent(float& halfFieldX, float& halfFieldY, float& distance_m) const {
    return withEngine([&](const AcousticEngine& engine) {
        halfFieldX = engine.settings().halfFieldTanX;
        halfFieldY = engine.settings().halfFieldTanY;
        distance_m = engine.settings().baseDistance_m;
    });
}

// Stays 0 when there is no engine.
float EngineMapTargets::baseDistance_m() const {
    float distance = 0.0f;
    withEngine([&](const AcousticEngine& engine) { distance = engine.settings().baseDistance_m; });
    return distance;
}

std::vector<PlacedMic> EngineMapTargets::virtualMics() const {
    std::vector<PlacedMic> mics;
    withEngine([&](const AcousticEngine& engine) {
        for (const engine::VirtualMic& mic : engine.listening().virtualMics()) {
            // Only the id and the x and y plane coordinates are kept.
            mics.push_back({mic.id, mic.position.x, mic.position.y});
        }
    });
    return mics;
}

NearestMic EngineMapTargets::nearestVirtualMic(float x_m, float y_m) const {
    NearestMic nearest;
    withEngine([&](const AcousticEngine& engine) {
        // The query point gets the base distance as z, the same depth that addVirtualMic and
        // moveVirtualMic give the microphones.
        const float d = engine.settings().baseDistance_m;
        const std::vector<engine::VirtualMic> mics = engine.listening().virtualMics();
        const engine::NearestVirtualMic n =
            engine.listening().nearestVirtualMic(array::MicPosition{x_m, y_m, d});
        // The engine's index is checked against the copied list before use. Otherwise the default
        // NearestMic is returned.
        if (n.index >= 0 && size_t(n.index) < mics.size()) {
            nearest = NearestMic{mics[size_t(n.index)].id, n.distance_m};
        }
    });
    return nearest;
}

int32_t EngineMapTargets::nextFreeVirtualMicId() const {
    int32_t id = -1;
    withEngine([&](const AcousticEngine& engine) {
        const engine::ListeningStage& stage = engine.listening();
        // The result is -1 when the stage is at capacity, as well as when there is no engine.
        id = stage.virtualMicCount() < stage.virtualMicCapacity() ? stage.nextFreeVirtualMicId()
                                                                  : -1;
    });
    return id;
}

bool EngineMapTargets::addVirtualMic(int32_t id, float x_m, float y_m) {
    bool added = false;
    withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        // A non-negative result from the engine counts as added.
        added = engine.listening().addVirtualMic(id, array::MicPosition{x_m, y_m, d}) >= 0;
    });
    return added;
}

bool EngineMapTargets::moveVirtualMic(int32_t id, float x_m, float y_m) {
    bool moved = false;
    withEngine([&](AcousticEngine& engine) {
        const float d = engine.settings().baseDistance_m;
        moved = engine.listening().moveVirtualMic(id, array::MicPosition{x_m, y_m, d});
    });
    return moved;
}

std::vector<PlacedMic> EngineMapTargets::strongestMaximaPoints(int count) const {
    std::vector<PlacedMic> points;
    withEngine([&](const AcousticEngine& engine) {
        const engine::SteeringGrid& grid = engine.beamformer().grid();
        const int width = engine.mapWidth();
        const int height = engine.mapHeight();
        // No points are produced without a map, or when the map's size differs from the steering
        // grid, because the map cell index is reused as a grid index.
        if (engine.map() == nullptr || width != grid.width() || height != grid.height()) {
            return;
        }
        for (const MapMaximum& m :
             strongestMapMaxima(engine.map(), width, height, size_t(std::max(count, 0)))) {
            const array::MicPosition& p = grid.point(m.row * width + m.column);
            points.push_back({-1, p.x, p.y});
        }
    });
    return points;
}

int EngineMapTargets::placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) {
    int count = 0;
    withEngine(
        [&](AcousticEngine& engine) { count = engine.blackHoles().place(x_m, y_m, cursor, size); });
    // holesChanged runs only when at least one hole was placed.
    if (count > 0) {
        holesChanged();
    }
    return count;
}

int EngineMapTargets::findHole(float x_m, float y_m) const {
    int index = -1;
    withEngine([&](const AcousticEngine& engine) { index = engine.blackHoles().find(x_m, y_m); });
    return index;
}

bool EngineMapTargets::removeHole(float x_m, float y_m) {
    bool removed = false;
    withEngine([&](AcousticEngine& engine) { removed = engine.blackHoles().remove(x_m, y_m); });
    if (removed) {
        holesChanged();
    }
    return removed;
}

void EngineMapTargets::removeCursorHole() {
    // Unlike removeHole, holesChanged follows whenever an engine exists, whether or not a cursor
    // hole was there.
    if (withEngine([](AcousticEngine& engine) { engine.blackHoles().removeCursor(); })) {
        holesChanged();
    }
}

void EngineMapTargets::clearHoles() {
    if (withEngine([](AcousticEngine& engine) { engine.blackHoles().clear(); })) {
        holesChanged();
    }
}

engine::BlackHoleRecords EngineMapTargets::holes() const {
    // The records are value-initialised, so without an engine the caller gets zeroed records.
    engine::BlackHoleRecords records{};
    withEngine([&](const AcousticEngine& engine) { records = engine.blackHoles().snapshot(); });
    return records;
}

} // namespace sonavirex::app
