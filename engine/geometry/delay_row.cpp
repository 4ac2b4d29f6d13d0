/*
 * Builds one grid point's row of pair delays. The point-to-microphone distances are computed
 * first; the row then comes from the SSE loop, its range from a single pass without the row, or
 * both from a plain double loop. All three paths round with the same halves-away-from-zero rule.
 */
#include "engine/geometry/delay_row.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace sonavirex::engine {
namespace {

void pointDistances(const array::MicPosition& point, const array::MicPosition* mics, int micCount,
                    float* distances) {
    // Squared distances first, then the square roots in a separate pass.
    for (int k = 0; k < micCount; ++k) {
        const float dx = point.x - mics[k].x;
        const float dy = point.y - mics[k].y;
        const float dz = point.z - mics[k].z;
        distances[k] = dx * dx + dy * dy + dz * dz;
    }
    for (int k = 0; k < micCount; ++k) {
        distances[k] = std::sqrt(distances[k]);
    }
}

// roundDelay on four lanes: ±0.5 by the sign of x, then truncation.
inline __m128i roundLanes(__m128 x) {
    // ORing the sign of x into 0.5 gives -0.5 for negative lanes. -19.5 becomes -20.0, truncated
    // to -20; 2.4 becomes 2.9, truncated to 2. Both match roundDelay.
    const __m128 sign = _mm_and_ps(x, _mm_set1_ps(-0.0f));
    return _mm_cvttps_epi32(_mm_add_ps(x, _mm_or_ps(_mm_set1_ps(0.5f), sign)));
}

DelayRowRange rowFromDistances(const float* distances, int micCount, float samplesPerMetre,
                               int32_t* row) {
    // Rounding is monotonic, so the extremes of the rounded row are the
    // rounded extremes of the unrounded values.
    __m128 lowest = _mm_set1_ps(INFINITY);
    __m128 highest = _mm_set1_ps(-INFINITY);
    float lowTail = INFINITY;
    float highTail = -INFINITY;
    const __m128 scale = _mm_set1_ps(samplesPerMetre);
    int32_t* out = row;
    // Pairs are written i outer and j inner, one slot each: (0,1), (0,2), …, (1,2), …, the same
    // order as the reference loop.
    for (int i = 0; i < micCount - 1; ++i) {
        const float di = distances[i];
        const __m128 dI = _mm_set1_ps(di);
        int j = i + 1;
        // Four j at a time from unaligned loads, with the same subtract-then-multiply as the
        // scalar tail, so each lane rounds as roundDelay would.
        for (; j + 4 <= micCount; j += 4, out += 4) {
            const __m128 x = _mm_mul_ps(_mm_sub_ps(dI, _mm_loadu_ps(distances + j)), scale);
            lowest = _mm_min_ps(lowest, x);
            highest = _mm_max_ps(highest, x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), roundLanes(x));
        }
        for (; j < micCount; ++j, ++out) {
            const float x = (di - distances[j]) * samplesPerMetre;
            lowTail = std::min(lowTail, x);
            highTail = std::max(highTail, x);
            *out = roundDelay(x);
        }
    }
    alignas(16) float low[4];
    alignas(16) float high[4];
    _mm_store_ps(low, lowest);
    _mm_store_ps(high, highest);
    // Folds the four lanes and the scalar tail into one extreme each before rounding.
    const float lowAll = std::min({low[0], low[1], low[2], low[3], lowTail});
    const float highAll = std::max({high[0], high[1], high[2], high[3], highTail});
    return {roundDelay(lowAll), roundDelay(highAll)};
}

} // namespace

DelayRowRange computeDelayRow(const array::MicPosition& point, const array::MicPosition* mics,
                              int micCount, float samplesPerMetre, float* distances, int32_t* row) {
    pointDistances(point, mics, micCount, distances);
    return rowFromDistances(distances, micCount, samplesPerMetre, row);
}

DelayRowRange computeDelayRowRange(const array::MicPosition& point, const array::MicPosition* mics,
                                   int micCount, float samplesPerMetre, float* distances) {
    pointDistances(point, mics, micCount, distances);
    // fl(fl(a - b) · s) never decreases as a grows or b shrinks, so the
    // extremes over i < j come from the smallest and largest d_i before j.
    float nearest = distances[0];
    float farthest = distances[0];
    float lowest = INFINITY;
    float highest = -INFINITY;
    // With distances 2, 3, 1.5 and s = 10: j = 1 gives -10 for both extremes, and j = 2 gives
    // min(-10, 5) = -10 and max(-10, 15) = 15. The full row -10, 5, 15 has the same range.
    for (int j = 1; j < micCount; ++j) {
        lowest = std::min(lowest, (nearest - distances[j]) * samplesPerMetre);
        highest = std::max(highest, (farthest - distances[j]) * samplesPerMetre);
        nearest = std::min(nearest, distances[j]);
        farthest = std::max(farthest, distances[j]);
    }
    return {roundDelay(lowest), roundDelay(highest)};
}

DelayRowRange computeDelayRowReference(const array::MicPosition& point,
                                       const array::MicPosition* mics, int micCount,
                                       float samplesPerMetre, float* distances, int32_t* row) {
    pointDistances(point, mics, micCount, distances);
    // Starts at the opposite extremes so the first pair sets both; with fewer than two microphones
    // no pair exists and these values are returned.
    DelayRowRange range{INT32_MAX, INT32_MIN};
    int n = 0;
    for (int i = 0; i < micCount; ++i) {
        for (int j = i + 1; j < micCount; ++j, ++n) {
            row[n] = roundDelay((distances[i] - distances[j]) * samplesPerMetre);
            range.min = std::min(range.min, row[n]);
            range.max = std::max(range.max, row[n]);
        }
    }
    return range;
}

} // namespace sonavirex::engine
