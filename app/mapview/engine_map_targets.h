#pragma once

// The map pointer's targets on an acoustic engine that an owner lends out
// under its own lock (the live session's engine host, the project player's
// record engine): the virtual microphones and black holes go through the
// engine's locked operations, never into the lists it reads. What differs
// per owner (the listening point, which microphone is heard, what follows a
// change of the holes) stays with the owner's class.

#include "app/mapview/map_targets.h"
#include "engine/core/acoustic_engine.h"

#include <functional>

namespace sonavirex::app {

class EngineMapTargets : public MapTargets {
public:
    // The engine's half fields (VGSX, VGSY) and base distance D; false
    // (nothing written) without an engine.
    bool planeExtent(float& halfFieldX, float& halfFieldY, float& distance_m) const;

    bool engineInstalled() const override;
    float baseDistance_m() const override;

    std::vector<PlacedMic> virtualMics() const override;
    NearestMic nearestVirtualMic(float x_m, float y_m) const override;
    int32_t nextFreeVirtualMicId() const override;
    bool addVirtualMic(int32_t id, float x_m, float y_m) override;
    bool moveVirtualMic(int32_t id, float x_m, float y_m) override;
    // The grid points of the last map's strongest maxima (at most count,
    // strongest first); none before the first map.
    std::vector<PlacedMic> strongestMaximaPoints(int count) const;

    int placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) override;
    int findHole(float x_m, float y_m) const override;
    bool removeHole(float x_m, float y_m) override;
    void removeCursorHole() override;
    void clearHoles() override;
    engine::BlackHoleRecords holes() const override;

protected:
    // The owner's engine under its lock; false when there is none.
    virtual bool withEngine(const std::function<void(engine::AcousticEngine&)>& edit) = 0;
    virtual bool
    withEngine(const std::function<void(const engine::AcousticEngine&)>& read) const = 0;
    // After a change of the holes (a paused project maps again).
    virtual void holesChanged() {}
};

} // namespace sonavirex::app
