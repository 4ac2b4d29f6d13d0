#pragma once

// Where the microphones are, and the numbering of their pairs that every
// per-pair buffer on CPU and GPU follows: all pairs (i, j), i < j, in
// lexicographic order (0,1), (0,2) ... (0,M-1), (1,2) ... (M-2,M-1).
// A plain value: copies are deep, and each stage keeps its own.

#include "array/layouts/array_layouts.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sonavirex::engine {

struct MicPair {
    int32_t first = 0;  // i
    int32_t second = 0; // j > i
};

class MicArrayGeometry {
public:
    static constexpr int kMaxMics = 128;

    // Allocates the positions (all at the origin), the pair list and the pair
    // index matrix for M microphones. False (and left empty) unless 2 <= M <= 128.
    bool build(int micCount);
    // build(positions.size()) and every position set.
    bool build(std::span<const array::MicPosition> positions);

    void setPosition(int mic, const array::MicPosition& position) {
        positions_[size_t(mic)] = position;
    }

    int micCount() const { return mic_count_; }
    int pairCount() const { return static_cast<int>(pairs_.size()); } // P = M(M-1)/2
    const array::MicPosition& position(int mic) const { return positions_[size_t(mic)]; }
    std::span<const array::MicPosition> positions() const { return positions_; }
    const MicPair& pair(int n) const { return pairs_[size_t(n)]; }
    std::span<const MicPair> pairs() const { return pairs_; }
    // The number of pair (min(i,j), max(i,j)); -1 on the diagonal.
    int32_t pairIndex(int i, int j) const { return pair_index_[size_t(i) * mic_count_ + j]; }

    // Distance between the two microphones of pair n, metres.
    float baseline(int n) const;
    float largestSpacing() const;
    float smallestSpacing() const;

private:
    int mic_count_ = 0;
    std::vector<array::MicPosition> positions_;
    std::vector<MicPair> pairs_;
    std::vector<int32_t> pair_index_; // M x M, row-major
};

} // namespace sonavirex::engine
