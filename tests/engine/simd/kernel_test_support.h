#pragma once

// Aligned random buffers for comparing each kernel with its plain reference.

#include "platform/aligned_memory.h"

#include <cstring>
#include <random>
#include <vector>

namespace sonavirex::Asm_x64::test {

class Buffers {
public:
    explicit Buffers(unsigned seed) : random_(seed) {}

    // n floats (room for a multiple of four), uniform in [low, high).
    float* random(size_t n, float low = -1.0f, float high = 1.0f) {
        float* values = make(n);
        std::uniform_real_distribution<float> pick(low, high);
        for (size_t i = 0; i < n; ++i) {
            values[i] = pick(random_);
        }
        return values;
    }
    float* zeros(size_t n) { return make(n); }
    float* copy(const float* from, size_t n) {
        float* values = make(n);
        std::memcpy(values, from, n * sizeof(float));
        return values;
    }

private:
    float* make(size_t n) {
        arrays_.emplace_back();
        arrays_.back().allocate((n + 3) & ~size_t(3));
        return arrays_.back().data();
    }
    std::mt19937 random_;
    std::vector<platform::AlignedArray<float>> arrays_;
};

inline bool sameBits(const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// n = 4k and 4k + 1..3, to run both the four-wide steps and the tail.
inline constexpr int kLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 64, 65, 66, 67};

} // namespace sonavirex::Asm_x64::test
