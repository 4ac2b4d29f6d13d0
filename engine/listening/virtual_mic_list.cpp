/*
 * Holds the placed virtual microphones in insertion order, with unique ids and a capacity tied to
 * the physical microphone count. Each change checks its input and leaves the list untouched when
 * refused. Lookups are linear scans over at most 31 entries.
 */
#include "engine/listening/virtual_mic_list.h"

#include "engine/listening/listening_selection.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {

bool isFinitePosition(const array::MicPosition& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void VirtualMicList::reset(int micCount) {
    // One less than the microphone count, clamped to 0..31: 16 mics give 15, 64 give 31, 0 or 1
    // give 0. Reserving the maximum keeps later adds from reallocating.
    capacity_ = std::clamp(micCount - 1, 0, kMaxCapacity);
    entries_.clear();
    entries_.reserve(kMaxCapacity);
}

int VirtualMicList::add(int32_t id, const array::MicPosition& position) {
    if (full() || id < 0 || id >= kVirtualMicIdLimit || contains(id) ||
        !isFinitePosition(position)) {
        return -1;
    }
    entries_.push_back(VirtualMic{id, position});
    // The new entry is last, so its index is the new count minus one.
    return count() - 1;
}

bool VirtualMicList::move(int32_t id, const array::MicPosition& position) {
    const int index = indexOf(id);
    if (index < 0 || !isFinitePosition(position)) {
        return false;
    }
    entries_[size_t(index)].position = position;
    return true;
}

bool VirtualMicList::remove(int32_t id) {
    const int index = indexOf(id);
    if (index < 0) {
        return false;
    }
    entries_.erase(entries_.begin() + index);
    return true;
}

int32_t VirtualMicList::nextFreeId() const {
    if (full()) {
        return -1;
    }
    int32_t largest = -1;
    for (const VirtualMic& m : entries_) {
        largest = std::max(largest, m.id);
    }
    // Ids 0, 2 and 7 give 8; the scan below runs only when the largest id is the last one allowed.
    if (largest + 1 < kVirtualMicIdLimit) {
        return largest + 1;
    }
    // At most 31 ids are in use, so one of the first 32 is free.
    for (int32_t id = 0;; ++id) {
        if (!contains(id)) {
            return id;
        }
    }
}

int VirtualMicList::indexOf(int32_t id) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

NearestVirtualMic VirtualMicList::nearest(const array::MicPosition& point) const {
    NearestVirtualMic best;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const array::MicPosition& p = entries_[i].position;
        const float dx = p.x - point.x;
        const float dy = p.y - point.y;
        const float dz = p.z - point.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The first entry is always taken; a later one replaces it only when strictly closer, so
        // ties keep the earlier index.
        if (best.index < 0 || d < best.distance_m) {
            best.index = static_cast<int>(i);
            best.distance_m = d;
        }
    }
    return best;
}

} // namespace sonavirex::engine
