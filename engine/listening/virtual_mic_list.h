#pragma once

// The placed virtual microphones: up to Smax = min(31, M - 1) points in
// insertion order, each with a unique id. A plain value: its owner guards it
// (the listening stage's separation lock).

#include "array/layouts/array_layouts.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sonavirex::engine {

struct VirtualMic {
    int32_t id = 0;
    array::MicPosition position; // metres, usually on the grid plane z = D
};

struct NearestVirtualMic {
    int index = -1; // -1: the list is empty
    float distance_m = 0.0f;
};

class VirtualMicList {
public:
    static constexpr int kMaxCapacity = 31;

    // Empties the list; capacity = min(31, micCount - 1), at least 0.
    void reset(int micCount);
    int capacity() const { return capacity_; }
    int count() const { return static_cast<int>(entries_.size()); }
    bool full() const { return count() >= capacity_; }

    // The slot index, or -1 (nothing changed) when the list is full, the id
    // is outside 0..4095 or already used, or a coordinate is not finite.
    int add(int32_t id, const array::MicPosition& position);
    // False when there is no such id or a coordinate is not finite.
    bool move(int32_t id, const array::MicPosition& position);
    // Later entries move forward; false when there is no such id.
    bool remove(int32_t id);
    void clear() { entries_.clear(); }

    // The largest id in use plus 1 (0 for an empty list); when that would
    // leave the id range, the smallest unused id. -1 when the list is full.
    int32_t nextFreeId() const;
    int indexOf(int32_t id) const;
    bool contains(int32_t id) const { return indexOf(id) >= 0; }
    NearestVirtualMic nearest(const array::MicPosition& point) const;

    const VirtualMic& at(int index) const { return entries_[size_t(index)]; }
    std::span<const VirtualMic> entries() const { return entries_; }

private:
    int capacity_ = 0;
    std::vector<VirtualMic> entries_; // reserved for kMaxCapacity at reset
};

bool isFinitePosition(const array::MicPosition& p);

} // namespace sonavirex::engine
