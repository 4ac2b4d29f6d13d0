#pragma once

// Where a point source is and how long its sound takes to each microphone.
// Positions in metres in the array frame (origin at the array centre, z into
// the scene).

#include "array/layouts/array_layouts.h"

namespace sonavirex::array {

struct Position3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Farther than this from the array, a coordinate is a typing slip, not a scene:
// its delay would need seconds of buffered sound.
inline constexpr double kMaxSourceCoordinate_m = 1000.0;

// Finite and within kMaxSourceCoordinate_m on every axis.
bool isUsableSourcePosition(const Position3& p);

double distanceTo(const Position3& source, const array::MicPosition& mic);

// Travel time in samples (not rounded).
inline double propagationDelaySamples(double distance_m, double sample_rate,
                                      double speed_of_sound) {
    return distance_m * sample_rate / speed_of_sound;
}

} // namespace sonavirex::array
