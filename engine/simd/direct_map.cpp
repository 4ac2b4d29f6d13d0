// The portable direct map and the choice of form. Compiled without
// floating-point contraction, so the distances and delays are the delay
// table's to the bit.
#include "engine/simd/direct_map.h"

#include "engine/simd/asm_module.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sonavirex::Asm_x64 {
namespace {

// Adds ±0.5 and truncates toward zero, so halves round away from zero: 2.5 gives 3, -2.5 gives -3
// and 2.4 gives 2.
inline int32_t roundHalfAway(float x) {
    return static_cast<int32_t>(x + (x < 0.0f ? -0.5f : 0.5f));
}

} // namespace

// mics holds x, y, z per mic, so mic k's coordinates start at 3k; distances needs micCount
// entries.
void pointMicDistances(const float* point, const float* mics, int micCount, float* distances) {
    for (int k = 0; k < micCount; ++k) {
        const float dx = point[0] - mics[3 * k];
        const float dy = point[1] - mics[3 * k + 1];
        const float dz = point[2] - mics[3 * k + 2];
        distances[k] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
}

// Points run from firstTile·kDirectMapTilePoints up to endTile·kDirectMapTilePoints, cut at
// pointCount so a last partial tile stops at the end. Each point sums, over every mic pair i < j
// in the order (0,1), (0,2), …, (1,2), …, the lag value at the pair's rounded delay in samples;
// fewer than two mics give 0.
void directMapPlain(const DirectMapBlock* block) {
    const int mics = block->micCount;
    const ptrdiff_t stride = block->lagStride;
    const int32_t firstPoint = block->firstTile * kDirectMapTilePoints;
    const int32_t endPoint = std::min(block->endTile * kDirectMapTilePoints, block->pointCount);
    float* distances = block->distances;
    for (int32_t p = firstPoint; p < endPoint; ++p) {
        pointMicDistances(block->points + 3 * size_t(p), block->mics, mics, distances);
        // Pair n's lag d lies at n · stride + origin + d.
        ptrdiff_t lag0 = block->lagOrigin;
        float sum = 0.0f;
        for (int i = 0; i < mics - 1; ++i) {
            const float di = distances[i];
            for (int j = i + 1; j < mics; ++j, lag0 += stride) {
                sum +=
                    block->lags[lag0 + roundHalfAway((di - distances[j]) * block->samplesPerMetre)];
            }
        }
        block->map[p] = sum;
    }
}

// Any level other than AVX-512 and AVX2 takes the portable form.
DirectMapRoutine directMapFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512:
        return &avx512::directMap;
    case SimdLevel::Avx2:
        return &avx2::directMap;
    default:
        return &directMapPlain;
    }
}

DirectMapRoutine selectDirectMap() {
    return directMapFor(simdLevel());
}

// Only the AVX2 routine has its own reach; the AVX-512 and portable forms share
// kDirectMapWindowReach.
int directMapWindowReach(DirectMapRoutine routine) {
    return routine == &avx2::directMap ? kDirectMapAvx2WindowReach : kDirectMapWindowReach;
}

} // namespace sonavirex::Asm_x64
