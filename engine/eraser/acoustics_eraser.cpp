/*
 * For each hole record, zeroes a run of lags in every pair's correlation run around the delay that
 * the DelayTable gives for the hole's point.
 */
#include "engine/eraser/acoustics_eraser.h"

#include "engine/geometry/delay_table.h"

#include <algorithm>

namespace sonavirex::engine {

int eraseBlackHoles(const BlackHoleRecords& holes, const DelayTable& delays, float* ccf) {
    const int points = delays.pointCount();
    const int pairs = delays.pairCount();
    const int32_t s = delays.lagWindow();
    const int32_t minDelay = delays.minDelay();
    int visited = 0;
    // The last record is never read: with 64 placed holes it is the terminator. Record 0 is
    // visited even when disabled, and a negative point after it ends the scan.
    for (int r = 0; r < kBlackHoleRecords - 1; ++r) {
        const BlackHole& hole = holes[size_t(r)];
        if (r > 0 && hole.point < 0) {
            break;
        }
        ++visited;
        if (hole.point < 0 || hole.point >= points || hole.size <= 0) {
            continue;
        }
        // Sizes 1, 2 and 3 give half widths 0, 1 and 2. A large hole at offset d = 10 clears lags
        // 8..12, clamped to 0..S-1.
        const int32_t halfWidth = hole.size - 1;
        const int32_t* row = delays.row(hole.point);
        for (int n = 0; n < pairs; ++n) {
            const int32_t d = row[n] - minDelay;
            const int32_t first = std::max(d - halfWidth, 0);
            const int32_t last = std::min(d + halfWidth, s - 1);
            float* run = ccf + size_t(n) * size_t(s);
            for (int32_t k = first; k <= last; ++k) {
                run[k] = 0.0f;
            }
        }
    }
    return visited;
}

} // namespace sonavirex::engine
