#pragma once

// The map view's targets in the live session: the listening point through
// the listening plan (or the handler the window gives), the virtual
// microphones and black holes through the running engine's own locked
// operations, never into the lists the engine reads. Window thread.

#include "app/live/live_engine_host.h"
#include "app/mapview/engine_map_targets.h"

#include <functional>
#include <utility>

namespace sonavirex::app {

class LiveMapTargets final : public EngineMapTargets {
public:
    explicit LiveMapTargets(LiveEngineHost& host) : host_(host) {}

    // Where a new listening point goes (the window's listening controls);
    // without one, straight into the listening plan.
    void setListeningPointHandler(std::function<void(float, float)> handler) {
        point_handler_ = std::move(handler);
    }

    void setListeningPoint(float x_m, float y_m) override;
    bool deleteVirtualMic(int32_t id) override;
    void deleteAllVirtualMics() override;
    void listenToVirtualMic(int32_t id) override;
    int32_t listenedVirtualMic() const override;

protected:
    bool withEngine(const std::function<void(engine::AcousticEngine&)>& edit) override {
        return host_.withEngine(edit);
    }
    bool withEngine(const std::function<void(const engine::AcousticEngine&)>& read) const override {
        return std::as_const(host_).withEngine(read);
    }

private:
    LiveEngineHost& host_;
    std::function<void(float, float)> point_handler_;
};

} // namespace sonavirex::app
