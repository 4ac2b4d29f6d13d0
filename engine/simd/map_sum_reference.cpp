/*
 * Plain map sum, one step at a time. The position starts at bases[p], and each step is added
 * before its ccf value is read, so the first value read is at bases[p] + step[0].
 */
#include "engine/simd/map_sum.h"

#include <cstddef>

namespace sonavirex::Asm_x64::reference {

void sum_energy_plain(const MapSumBlock* block) {
    const size_t pairs = size_t(block->pairCount);
    for (int32_t p = block->first; p < block->end; ++p) {
        const uint16_t* step = block->deltas + size_t(p) * pairs;
        size_t position = size_t(block->bases[p]);
        float sum = 0.0f;
        for (size_t n = 0; n < pairs; ++n) {
            position += step[n];
            sum += block->ccf[position];
        }
        block->map[p] = sum;
    }
}

} // namespace sonavirex::Asm_x64::reference
