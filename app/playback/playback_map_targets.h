#pragma once

// The map pointer's targets while a project plays: the virtual microphones
// and black holes of the record's engine, through the engine's own locked
// operations (PlaybackPlayer::withEngine), never into the lists the engine
// reads; a paused project maps again at once after a change of its holes.
// The listening point goes to the record's engine (heard while the record
// plays) and to a handler. Owner (window) thread.

#include "app/mapview/engine_map_targets.h"
#include "app/playback/playback_player.h"

#include <functional>
#include <utility>

namespace sonavirex::app {

class PlaybackMapTargets final : public EngineMapTargets {
public:
    explicit PlaybackMapTargets(PlaybackPlayer& player) : player_(player) {}

    void setListeningPointHandler(std::function<void(float, float)> handler) {
        point_handler_ = std::move(handler);
    }
    // The listening point last set (0, 0 before any).
    float listeningX() const { return point_x_; }
    float listeningY() const { return point_y_; }

    void setListeningPoint(float x_m, float y_m) override;
    bool deleteVirtualMic(int32_t id) override;
    void deleteAllVirtualMics() override;
    void listenToVirtualMic(int32_t id) override;
    int32_t listenedVirtualMic() const override { return listened_; }

protected:
    bool withEngine(const std::function<void(engine::AcousticEngine&)>& edit) override {
        return player_.withEngine(edit);
    }
    bool withEngine(const std::function<void(const engine::AcousticEngine&)>& read) const override {
        return std::as_const(player_).withEngine(read);
    }
    // Holes change the map: a paused project shows the new one at once.
    void holesChanged() override { player_.remapIfPaused(); }

private:
    PlaybackPlayer& player_;
    std::function<void(float, float)> point_handler_;
    float point_x_ = 0.0f;
    float point_y_ = 0.0f;
    int32_t listened_ = -1;
};

} // namespace sonavirex::app
