#pragma once

// The array model the engine is built for: kept with the settings record and
// filled from the array's stored configuration or from a project. The session
// controller rebuilds the engine when the model changes.

#include "array/layouts/array_layouts.h"

#include <array>
#include <cstdint>
#include <span>

namespace sonavirex::engine {

struct ArrayModel {
    static constexpr int kMaxMics = 128;
    // Coordinates closer than this are the same position.
    static constexpr float kSamePositionTolerance_m = 0.0001f;

    int32_t micCount = 0;
    bool family64 = false; // 64-channel family: 32-channel sample packing
    int32_t micArrayId = 0;
    float largestSpacing_m = 0.0f;
    float smallestSpacing_m = 1000.0f;
    std::array<array::MicPosition, kMaxMics> positions{};

    // Copies up to 128 positions, sets micCount and recomputes the spacings.
    // False (model unchanged) for more than 128 positions.
    bool setPositions(std::span<const array::MicPosition> mics);

    // Largest and smallest distance between any two microphones. With fewer
    // than two microphones: 0 and 1000 m.
    void recomputeSpacings();

    // Same count, family and identifier, and no coordinate of the used
    // positions more than 0.1 mm apart.
    bool sameModelAs(const ArrayModel& other) const;
};

} // namespace sonavirex::engine
