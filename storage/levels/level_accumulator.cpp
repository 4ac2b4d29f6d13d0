/*
 * Setup and level math of LevelAccumulator; reconfiguring through configure also drops any partial
 * block.
 */
#include "storage/levels/level_accumulator.h"

#include <cmath>

namespace sonavirex::storage {

void LevelAccumulator::configure(uint32_t blockLength, double scale) {
    block_length_ = blockLength;
    scale_ = scale;
    reset();
}

void LevelAccumulator::reset() {
    sum_ = 0.0;
    filled_ = 0;
}

// Only called when a block is full, so dividing by block_length_ averages every sample of it.
float LevelAccumulator::rms() const {
    return static_cast<float>(std::sqrt(sum_ / block_length_));
}

} // namespace sonavirex::storage
