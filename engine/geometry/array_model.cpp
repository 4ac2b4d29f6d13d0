/*
 * Holds the engine's array model. setPositions loads positions and derives the spacing extremes
 * through recomputeSpacings, and sameModelAs decides whether two models match.
 */
#include "engine/geometry/array_model.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {

bool ArrayModel::setPositions(std::span<const array::MicPosition> mics) {
    if (mics.size() > size_t(kMaxMics)) {
        return false;
    }
    // Zeroing first leaves the slots beyond the new count at zero, so no earlier positions remain
    // there.
    positions = {};
    std::copy(mics.begin(), mics.end(), positions.begin());
    micCount = static_cast<int32_t>(mics.size());
    recomputeSpacings();
    return true;
}

void ArrayModel::recomputeSpacings() {
    const int count = std::clamp<int32_t>(micCount, 0, kMaxMics);
    float largestSquared = 0.0f;
    // The start value of 1e6 m² caps the smallest spacing at 1000 m, which is also what fewer than
    // two microphones yield.
    float smallestSquared = 1.0e6f;
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const float dx = positions[i].x - positions[j].x;
            const float dy = positions[i].y - positions[j].y;
            const float dz = positions[i].z - positions[j].z;
            const float squared = dx * dx + dy * dy + dz * dz;
            largestSquared = std::max(largestSquared, squared);
            smallestSquared = std::min(smallestSquared, squared);
        }
    }
    largestSpacing_m = std::sqrt(largestSquared);
    smallestSpacing_m = std::sqrt(smallestSquared);
}

bool ArrayModel::sameModelAs(const ArrayModel& other) const {
    if (micCount != other.micCount || family64 != other.family64 ||
        micArrayId != other.micArrayId) {
        return false;
    }
    const int count = std::clamp<int32_t>(micCount, 0, kMaxMics);
    // Only the first micCount positions are compared, each coordinate on its own, so points 0.08
    // mm apart on every axis still match.
    for (int i = 0; i < count; ++i) {
        const array::MicPosition& a = positions[i];
        const array::MicPosition& b = other.positions[i];
        if (std::fabs(a.x - b.x) > kSamePositionTolerance_m ||
            std::fabs(a.y - b.y) > kSamePositionTolerance_m ||
            std::fabs(a.z - b.z) > kSamePositionTolerance_m) {
            return false;
        }
    }
    return true;
}

} // namespace sonavirex::engine
