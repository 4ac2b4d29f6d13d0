#pragma once

// The map view's targets in the live session: the listening point through
// the listening plan (or the handler the window gives), the virtual
// microphones and black holes through the running engine's own locked
// operations, never into the lists the engine reads. Window thread.

#include "app/live/live_engine_host.h"
#include "app/mapview/map_targets.h"

#include <functional>

namespace sonavirex::app {

class LiveMapTargets final : public MapTargets {
public:
    explicit LiveMapTargets(LiveEngineHost& host) : host_(host) {}

    // Where a new listening point goes (the window's listening controls);
    // without one, straight into the listening plan.
    void setListeningPointHandler(std::function<void(float, float)> handler) {
        point_handler_ = std::move(handler);
    }

    // The running engine's half fields (VGSX, VGSY) and base distance D;
    // false (nothing written) without an engine.
    bool planeExtent(float& halfFieldX, float& halfFieldY, float& distance_m) const;

    bool engineInstalled() const override;
    float baseDistance_m() const override;
    void setListeningPoint(float x_m, float y_m) override;

    std::vector<PlacedMic> virtualMics() const override;
    NearestMic nearestVirtualMic(float x_m, float y_m) const override;
    int32_t nextFreeVirtualMicId() const override;
    bool addVirtualMic(int32_t id, float x_m, float y_m) override;
    bool moveVirtualMic(int32_t id, float x_m, float y_m) override;
    bool deleteVirtualMic(int32_t id) override;
    void deleteAllVirtualMics() override;
    void listenToVirtualMic(int32_t id) override;
    int32_t listenedVirtualMic() const override;

    int placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) override;
    int findHole(float x_m, float y_m) const override;
    bool removeHole(float x_m, float y_m) override;
    void removeCursorHole() override;
    void clearHoles() override;
    engine::BlackHoleRecords holes() const override;

private:
    LiveEngineHost& host_;
    std::function<void(float, float)> point_handler_;
};

} // namespace sonavirex::app
