#include "engine/correlation/ccf_compaction.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::engine {

void compactRow(const float* row, int32_t rowLength, int32_t minDelay, int32_t runLength,
                float* run) {
    int32_t index = minDelay % rowLength;
    if (index < 0) {
        index += rowLength;
    }
    int32_t k = 0;
    while (k < runLength) {
        // Copy up to the end of the row, then wrap to its start.
        const int32_t count = std::min(runLength - k, rowLength - index);
        std::memcpy(run + k, row + index, size_t(count) * sizeof(float));
        k += count;
        index = 0;
    }
}

} // namespace sonavirex::engine
