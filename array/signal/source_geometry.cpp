/*
 * Checks that a source position is finite and bounded, and computes its straight-line distance to
 * a microphone, with the float microphone coordinates promoted to double.
 */
#include "array/signal/source_geometry.h"

#include <cmath>

namespace sonavirex::array {

bool isUsableSourcePosition(const Position3& p) {
    for (double c : {p.x, p.y, p.z}) {
        // NaN and ±infinity fail isfinite, so they are rejected like oversized coordinates.
        if (!std::isfinite(c) || std::fabs(c) > kMaxSourceCoordinate_m) {
            return false;
        }
    }
    return true;
}

double distanceTo(const Position3& s, const array::MicPosition& m) {
    return std::sqrt((s.x - m.x) * (s.x - m.x) + (s.y - m.y) * (s.y - m.y) +
                     (s.z - m.z) * (s.z - m.z));
}

} // namespace sonavirex::array
