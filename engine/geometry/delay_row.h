#pragma once

// One grid point's row of the delay table: for every pair (i, j) in pair
// order, round((d_i - d_j) · samplesPerMetre), where d_k is the distance from
// the point to microphone k. A positive delay means the sound reaches j first.

#include "array/layouts/array_layouts.h"
#include "engine/geometry/delay_rounding.h"

#include <cstdint>

namespace sonavirex::engine {

struct DelayRowRange {
    int32_t min = 0;
    int32_t max = 0;
};

// distances: scratch of micCount floats. row: P = M(M-1)/2 values. Returns the
// row's smallest and largest delay.
DelayRowRange computeDelayRow(const array::MicPosition& point, const array::MicPosition* mics,
                              int micCount, float samplesPerMetre, float* distances, int32_t* row);

// The row's smallest and largest delay without the row: for each j, the
// nearest and farthest microphone i < j (distances compared exactly) gives
// that column's extremes, and rounding is monotonic, so the result equals
// the range computeDelayRow returns. distances: scratch of micCount floats.
DelayRowRange computeDelayRowRange(const array::MicPosition& point, const array::MicPosition* mics,
                                   int micCount, float samplesPerMetre, float* distances);

// The plain loop the vectorised row is checked against.
DelayRowRange computeDelayRowReference(const array::MicPosition& point,
                                       const array::MicPosition* mics, int micCount,
                                       float samplesPerMetre, float* distances, int32_t* row);

} // namespace sonavirex::engine
