#pragma once

// Keeping only the lags the steering grid can need: run element k of a pair
// is the correlation row at lag minDelay + k, read at index (minDelay + k)
// mod c (negative lags sit at the end of the row). Any delay range fills
// exactly runLength values, whatever its sign or length.

#include <cstdint>

namespace sonavirex::engine {

void compactRow(const float* row, int32_t rowLength, int32_t minDelay, int32_t runLength,
                float* run);

} // namespace sonavirex::engine
