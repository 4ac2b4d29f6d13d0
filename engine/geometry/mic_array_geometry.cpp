/*
 * Builds the numbering of the microphone pairs, with a symmetric lookup from two microphones to
 * their pair, and measures the distances between the microphones of each pair.
 */
#include "engine/geometry/mic_array_geometry.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {

// Cleared first so a rejected count leaves the geometry empty. Example M = 3: pairs (0,1), (0,2),
// (1,2) get numbers 0, 1, 2; pair_index holds each number at both (i,j) and (j,i) and keeps -1 on
// the diagonal.
bool MicArrayGeometry::build(int micCount) {
    mic_count_ = 0;
    positions_.clear();
    pairs_.clear();
    pair_index_.clear();
    if (micCount < 2 || micCount > kMaxMics) {
        return false;
    }
    mic_count_ = micCount;
    positions_.assign(size_t(micCount), array::MicPosition{});
    pairs_.reserve(size_t(micCount) * (micCount - 1) / 2);
    pair_index_.assign(size_t(micCount) * micCount, -1);
    for (int i = 0; i < micCount; ++i) {
        for (int j = i + 1; j < micCount; ++j) {
            const auto n = static_cast<int32_t>(pairs_.size());
            pairs_.push_back({i, j});
            pair_index_[size_t(i) * micCount + j] = n;
            pair_index_[size_t(j) * micCount + i] = n;
        }
    }
    return true;
}

bool MicArrayGeometry::build(std::span<const array::MicPosition> positions) {
    // The size is capped at kMaxMics + 1 before the cast, so an oversized span still fails the
    // range check instead of wrapping the int.
    if (!build(static_cast<int>(std::min(positions.size(), size_t(kMaxMics) + 1)))) {
        return false;
    }
    std::copy(positions.begin(), positions.end(), positions_.begin());
    return true;
}

// Euclidean distance between the pair's two positions.
float MicArrayGeometry::baseline(int n) const {
    const array::MicPosition& a = positions_[size_t(pairs_[size_t(n)].first)];
    const array::MicPosition& b = positions_[size_t(pairs_[size_t(n)].second)];
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// 0 when there are no pairs.
float MicArrayGeometry::largestSpacing() const {
    float largest = 0.0f;
    for (int n = 0; n < pairCount(); ++n) {
        largest = std::max(largest, baseline(n));
    }
    return largest;
}

// Starts from pair 0 so the minimum is a real baseline rather than 0; 0 only when there are no
// pairs.
float MicArrayGeometry::smallestSpacing() const {
    float smallest = pairCount() > 0 ? baseline(0) : 0.0f;
    for (int n = 1; n < pairCount(); ++n) {
        smallest = std::min(smallest, baseline(n));
    }
    return smallest;
}

} // namespace sonavirex::engine
