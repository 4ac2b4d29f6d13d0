#pragma once

// The map pointer's targets while a project plays: the virtual microphones
// and black holes of the record's engine, through the engine's own locked
// operations (PlaybackPlayer::withEngine), never into the lists the engine
// reads; a paused project maps again at once after a change of its holes.
// The listening point is kept (and given to a handler) for when the record
// is heard. Owner (window) thread.

#include "app/mapview/map_targets.h"
#include "app/playback/playback_player.h"

#include <functional>

namespace sonavirex::app {

class PlaybackMapTargets final : public MapTargets {
public:
    explicit PlaybackMapTargets(PlaybackPlayer& player) : player_(player) {}

    void setListeningPointHandler(std::function<void(float, float)> handler) {
        point_handler_ = std::move(handler);
    }
    // The record's engine's half fields (VGSX, VGSY) and base distance D;
    // false (nothing written) without an engine.
    bool planeExtent(float& halfFieldX, float& halfFieldY, float& distance_m) const;
    // The listening point last set (0, 0 before any).
    float listeningX() const { return point_x_; }
    float listeningY() const { return point_y_; }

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
    int32_t listenedVirtualMic() const override { return listened_; }

    int placeHole(float x_m, float y_m, bool cursor, engine::BlackHoleSize size) override;
    int findHole(float x_m, float y_m) const override;
    bool removeHole(float x_m, float y_m) override;
    void removeCursorHole() override;
    void clearHoles() override;
    engine::BlackHoleRecords holes() const override;

private:
    PlaybackPlayer& player_;
    std::function<void(float, float)> point_handler_;
    float point_x_ = 0.0f;
    float point_y_ = 0.0f;
    int32_t listened_ = -1;
};

} // namespace sonavirex::app
