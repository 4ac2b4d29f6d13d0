#include "app/mapview/map_targets.h"

namespace sonavirex::app {

int MapTargets::placedHoleCount() const {
    const engine::BlackHoleRecords records = holes();
    int count = 0;
    // Records start at 1 because record 0 is the cursor hole; counting stops at the first record
    // whose point is negative.
    for (int i = 1; i <= engine::kPlacedBlackHoles && records[size_t(i)].point >= 0; ++i) {
        ++count;
    }
    return count;
}

} // namespace sonavirex::app
