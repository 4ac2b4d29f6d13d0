/*
 * Keeps one record list behind a mutex in a function-local static, and every member takes that
 * lock, so calls from different threads serialise. push() divides positions by the distance and
 * at() multiplies them back: a microphone pushed at (2, 0, 0) with distance 2 comes back at (3, 0,
 * 0) for distance 3.
 */
#include "engine/listening/global_virtual_mic_storage.h"

#include <algorithm>
#include <mutex>

namespace sonavirex::engine {
namespace {

struct Storage {
    std::mutex lock;
    std::vector<VirtualMic> normalised; // guarded by lock
};

Storage& storage() {
    static Storage s;
    return s;
}

} // namespace

void GlobalVirtualMicStorage::push(std::span<const VirtualMic> mics, float distance_m) {
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    s.normalised.clear();
    // A zero, negative or NaN distance leaves the store empty, since the old records were already
    // cleared.
    if (!(distance_m > 0.0f)) {
        return;
    }
    // Records past the 32nd are dropped without notice.
    const size_t n = std::min(mics.size(), size_t(kMaxRecords));
    for (size_t i = 0; i < n; ++i) {
        const array::MicPosition& p = mics[i].position;
        s.normalised.push_back(VirtualMic{
            mics[i].id, array::MicPosition{p.x / distance_m, p.y / distance_m, p.z / distance_m}});
    }
}

std::vector<VirtualMic> GlobalVirtualMicStorage::at(float distance_m) const {
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    // Scaling a copy leaves the stored records unchanged, so repeated calls at different distances
    // never compound.
    std::vector<VirtualMic> out = s.normalised;
    for (VirtualMic& m : out) {
        m.position = array::MicPosition{m.position.x * distance_m, m.position.y * distance_m,
                                        m.position.z * distance_m};
    }
    return out;
}

int GlobalVirtualMicStorage::count() const {
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    return static_cast<int>(s.normalised.size());
}

void GlobalVirtualMicStorage::clear() {
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    s.normalised.clear();
}

GlobalVirtualMicStorage& globalVirtualMicStorage() {
    static GlobalVirtualMicStorage instance;
    return instance;
}

} // namespace sonavirex::engine
