#pragma once

// The eraser's record as the GPU kernels read it: the lag range, the run
// length, the pair count, then one (grid point, half-width) slot per hole.
// Filled on the host from one snapshot of the hole list and copied whole.

#include <array>
#include <cstdint>
#include <span>

namespace sonavirex::gpu {

inline constexpr int kGpuHoleSlots = 66;
inline constexpr int kGpuMaxHoles = 65;

struct GpuHole {
    int32_t point = 0;     // grid point index
    int32_t halfWidth = 0; // lags cleared either side of the point's lag
};

struct BlackHoleInfo {
    int32_t delayRange = 0; // highest valid lag index (S - 1)
    int32_t runLength = 0;  // S
    int32_t pairs = 0;      // P
    int32_t holes = 0;      // H
    int32_t workItems = 0;  // H · P
    std::array<GpuHole, kGpuHoleSlots> slots{};
};
static_assert(sizeof(BlackHoleInfo) == 548, "the kernels read a 548-byte record");
static_assert(sizeof(GpuHole) == 8);

// Fills info from holes (already filtered: points inside the grid, sizes
// positive), at most kGpuMaxHoles of them. Returns H.
int fillBlackHoleInfo(BlackHoleInfo& info, std::span<const GpuHole> holes, int32_t runLength,
                      int32_t pairs);

} // namespace sonavirex::gpu
