#pragma once

// What the map view's pointer acts on: the listening point, the placed
// virtual microphones and the black holes of the running engine. The live
// form goes through the engine's own locked operations (never into the
// lists the engine reads); tests give a plain one. Every call returns at
// once. Without an engine the edits do nothing and the queries say so.

#include "engine/eraser/black_hole_list.h"

#include <cstdint>
#include <vector>

namespace sonavirex::app {

struct PlacedMic {
    int32_t id = -1;
    float x_m = 0.0f;
    float y_m = 0.0f;
};

struct NearestMic {
    int32_t id = -1; // -1: there is none
    float distance_m = 0.0f;
};

class MapTargets {
public:
    virtual ~MapTargets() = default;

    virtual bool engineInstalled() const = 0;
    virtual float baseDistance_m() const = 0;

    // The directional microphone's point (heard when listening to it).
    virtual void setListeningPoint(float x_m, float y_m) = 0;

    virtual std::vector<PlacedMic> virtualMics() const = 0;
    virtual NearestMic nearestVirtualMic(float x_m, float y_m) const = 0;
    virtual int32_t nextFreeVirtualMicId() const = 0; // -1 when full
    virtual bool addVirtualMic(int32_t id, float x_m, float y_m) = 0;
    virtual bool moveVirtualMic(int32_t id, float x_m, float y_m) = 0;
    virtual bool deleteVirtualMic(int32_t id) = 0;
    virtual void deleteAllVirtualMics() = 0;
    // Listen to a placed microphone (-1: stop listening to one).
    virtual void listenToVirtualMic(int32_t id) = 0;
    virtual int32_t listenedVirtualMic() const = 0; // -1: none

    virtual int placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) = 0;
    virtual int findHole(float x_m, float y_m) const = 0; // 1-based, or -1
    virtual bool removeHole(float x_m, float y_m) = 0;
    virtual void removeCursorHole() = 0;
    virtual void clearHoles() = 0;
    virtual engine::BlackHoleRecords holes() const = 0;
    // The number of placed holes (records 1..64 in use).
    int placedHoleCount() const;
};

} // namespace sonavirex::app
