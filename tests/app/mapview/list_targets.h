/*
 * Test double of MapTargets that keeps virtual microphones in an engine VirtualMicList and holes
 * in an engine BlackHoleList, with no engine running. Every plane point it passes to those lists
 * takes distance_m_ as its third coordinate, so all markers lie at the base distance. The public
 * fields count listening-point calls and microphone moves for the tests to read, and `installed`
 * is what engineInstalled reports, so a test can act as if no engine exists. The listened
 * microphone's id is kept here rather than in the list, and it returns to -1 when that microphone,
 * or every microphone, is deleted.
 */
#pragma once

// MapTargets over the engine's own lists (the virtual-microphone list and
// the black-hole list) without a running engine, for the pointer and menu
// tests.

#include "app/mapview/map_targets.h"
#include "engine/eraser/black_hole_list.h"
#include "engine/listening/virtual_mic_list.h"

#include <cmath>

namespace sonavirex::app::test {

class ListTargets final : public MapTargets {
public:
    // The microphone list is reset with the given count. The hole list gets 96, 54 and half fields
    // of 0.8·D and 0.45·D, which is 1.6 m and 0.9 m at the default 2 m.
    explicit ListTargets(float distance_m = 2.0f, int mics = 16) : distance_m_(distance_m) {
        list_.reset(mics);
        holes_.reset({96, 54, 0.8f * distance_m, 0.45f * distance_m});
    }

    bool installed = true;
    // These count and record calls so tests can check how often the pointer reached the targets.
    int listeningPointChanges = 0;
    float pointX = 0.0f;
    float pointY = 0.0f;
    int moves = 0;

    bool engineInstalled() const override { return installed; }
    float baseDistance_m() const override { return distance_m_; }
    void setListeningPoint(float x, float y) override {
        ++listeningPointChanges;
        pointX = x;
        pointY = y;
    }
    std::vector<PlacedMic> virtualMics() const override {
        std::vector<PlacedMic> mics;
        for (const engine::VirtualMic& m : list_.entries()) {
            mics.push_back({m.id, m.position.x, m.position.y});
        }
        return mics;
    }
    NearestMic nearestVirtualMic(float x, float y) const override {
        const engine::NearestVirtualMic n = list_.nearest({x, y, distance_m_});
        // A negative index means the list found no microphone, so the default NearestMic is
        // returned in its place.
        return n.index < 0 ? NearestMic{} : NearestMic{list_.at(n.index).id, n.distance_m};
    }
    int32_t nextFreeVirtualMicId() const override { return list_.nextFreeId(); }
    bool addVirtualMic(int32_t id, float x, float y) override {
        // The list's add returns an index, and any index of zero or more counts as success.
        return list_.add(id, {x, y, distance_m_}) >= 0;
    }
    bool moveVirtualMic(int32_t id, float x, float y) override {
        // The count rises before the list is asked, so a refused move still counts as one.
        ++moves;
        return list_.move(id, {x, y, distance_m_});
    }
    bool deleteVirtualMic(int32_t id) override {
        // If the deleted microphone is the listened one, nothing is listened afterwards.
        if (listened_ == id) {
            listened_ = -1;
        }
        return list_.remove(id);
    }
    void deleteAllVirtualMics() override {
        list_.clear();
        listened_ = -1;
    }
    void listenToVirtualMic(int32_t id) override { listened_ = id; }
    int32_t listenedVirtualMic() const override { return listened_; }
    int placeHole(float x, float y, bool cursor, engine::BlackHoleSize size) override {
        return holes_.place(x, y, cursor, size);
    }
    int findHole(float x, float y) const override { return holes_.find(x, y); }
    bool removeHole(float x, float y) override { return holes_.remove(x, y); }
    void removeCursorHole() override { holes_.removeCursor(); }
    void clearHoles() override { holes_.clear(); }
    engine::BlackHoleRecords holes() const override { return holes_.snapshot(); }

private:
    float distance_m_;
    engine::VirtualMicList list_;
    engine::BlackHoleList holes_;
    // -1 means no microphone is listened.
    int32_t listened_ = -1;
};

} // namespace sonavirex::app::test
