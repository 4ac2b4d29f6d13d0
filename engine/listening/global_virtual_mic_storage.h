#pragma once

// Carries the virtual microphones across an engine re-install: pushed before
// the old engine goes, popped after the new one is built. Positions are kept
// divided by the base distance, so every microphone keeps its direction when
// the distance changes. Process-wide; any thread.

#include "engine/listening/virtual_mic_list.h"

#include <span>
#include <vector>

namespace sonavirex::engine {

class GlobalVirtualMicStorage {
public:
    static constexpr int kMaxRecords = 32;

    // Replaces the stored records with up to 32 of mics, divided by distance_m.
    void push(std::span<const VirtualMic> mics, float distance_m);
    // The stored records at distance_m (coordinates multiplied by it).
    std::vector<VirtualMic> at(float distance_m) const;
    int count() const;
    void clear();
};

GlobalVirtualMicStorage& globalVirtualMicStorage();

} // namespace sonavirex::engine
