#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavirex::storage {

// Sums the squares of microphone 0's samples block by block and hands the
// RMS of each complete block on. Pieces of any length may come in; a block
// may span several pieces, and a piece may close one block and open the
// next. A partial block is never handed on.
class LevelAccumulator {
public:
    // blockLength: samples per level; scale: what makes a sample full scale
    // 1.0 (1.0 for samples already scaled, 2^-31 for application samples).
    void configure(uint32_t blockLength, double scale);

    // levelOut(float) receives each completed block's RMS.
    template <typename Sample, typename Push>
    void add(const Sample* samples, size_t count, Push&& levelOut) {
        if (block_length_ == 0) {
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            const double value = static_cast<double>(samples[i]) * scale_;
            sum_ += value * value;
            if (++filled_ == block_length_) {
                levelOut(rms());
                sum_ = 0.0;
                filled_ = 0;
            }
        }
    }

    // Drops a partial block.
    void reset();
    uint32_t blockLength() const { return block_length_; }

private:
    float rms() const;

    uint32_t block_length_ = 0;
    double scale_ = 1.0;
    double sum_ = 0.0;
    uint32_t filled_ = 0;
};

} // namespace sonavirex::storage
