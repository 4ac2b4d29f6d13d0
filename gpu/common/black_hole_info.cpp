/*
 * Packs a hole list and the frame's lag and pair sizes into the fixed record the kernels read.
 */
#include "gpu/common/black_hole_info.h"

#include <algorithm>

namespace sonavirex::gpu {

int fillBlackHoleInfo(BlackHoleInfo& info, std::span<const GpuHole> holes, int32_t runLength,
                      int32_t pairs) {
    // Resetting first zeroes the slots beyond count, so no hole from an earlier fill survives.
    info = BlackHoleInfo{};
    // Holes beyond kGpuMaxHoles are dropped, which the caller sees as a return smaller than
    // holes.size().
    const int count = std::min<int>(int(holes.size()), kGpuMaxHoles);
    info.delayRange = runLength - 1;
    info.runLength = runLength;
    info.pairs = pairs;
    info.holes = count;
    info.workItems = count * pairs;
    std::copy_n(holes.begin(), count, info.slots.begin());
    return count;
}

} // namespace sonavirex::gpu
