/*
 * For each point p in [first, end), sums the ccf values read at a running position that starts at
 * bases[p] and advances by each of row p's pairCount 16-bit steps, and stores the sum in map[p].
 * selectMapSum takes the first of 32, 24, 16, 8 and 4 that divides pairCount, and falls back to
 * the reference loop otherwise. Each returned wrapper checks useAvx2() on every call and runs the
 * AVX2 form when it is true, else the SSE template. mapSumVariant hands out a single form by
 * unroll so forms can be compared side by side; it returns null for combinations that do not exist
 * and for AVX2 on a processor without it.
 */
#include "engine/simd/map_sum.h"

#include "engine/simd/asm_module.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <xmmintrin.h>

namespace sonavirex::Asm_x64 {
namespace {

// How far ahead the next steps are fetched: a few cache lines, enough to
// cover the latency of one memory read at this loop's pace.
constexpr size_t kPrefetchSteps = 256;

// Four pairs: one 64-bit load brings their steps; the three inner positions
// are formed off the running position's chain, which advances once.
inline __m128 gatherFour(const float* ccf, const uint16_t* step, size_t& position) {
    // One 8-byte memcpy brings four consecutive steps without alignment or aliasing concerns. On
    // x86, which is little-endian, step[0] lands in the low 16 bits.
    uint64_t four;
    std::memcpy(&four, step, sizeof four);
    const size_t d0 = four & 0xffff;
    const size_t d1 = d0 + ((four >> 16) & 0xffff);
    const size_t d2 = d1 + ((four >> 32) & 0xffff);
    // The offsets are cumulative. Steps 3, 5, 2 and 7 give d 3, 8, 10 and 17: the values are read
    // at position+3, +8, +10 and +17, and position advances by 17. As in the plain loop, each step
    // is applied before its read.
    const size_t d3 = d2 + (four >> 48);
    const float* at = ccf + position;
    position += d3;
    return _mm_setr_ps(at[d0], at[d1], at[d2], at[d3]);
}

// The pair loop advances kUnroll steps at a time, so pairCount must be a multiple of kUnroll;
// selectMapSum chooses the unroll so that it is.
template <int kUnroll>
void sumEnergySse(const MapSumBlock* block) {
    static_assert(kUnroll % 4 == 0);
    constexpr int kGroups = kUnroll / 4;
    // kUnroll 8 gives two groups and two sums. kUnroll 32 gives eight groups over four sums, so
    // groups g and g+4 share sums[g % 4]. Results differ from the plain loop only in the order of
    // the additions.
    constexpr int kSums = kGroups < 4 ? kGroups : 4; // enough to hide the add latency
    const size_t pairs = size_t(block->pairCount);
    for (int32_t p = block->first; p < block->end; ++p) {
        const uint16_t* step = block->deltas + size_t(p) * pairs;
        size_t position = size_t(block->bases[p]);
        __m128 sums[kSums];
        for (__m128& s : sums) {
            s = _mm_setzero_ps();
        }
        for (size_t n = 0; n < pairs; n += kUnroll) {
            // A prefetch is only a hint and does not fault, so asking for steps 256 ahead near the
            // end of the deltas array is allowed.
            _mm_prefetch(reinterpret_cast<const char*>(step + n + kPrefetchSteps), _MM_HINT_T0);
            for (int g = 0; g < kGroups; ++g) {
                // Groups must run in order, because each gatherFour call advances the one shared
                // position.
                sums[g % kSums] =
                    _mm_add_ps(sums[g % kSums], gatherFour(block->ccf, step + n + 4 * g, position));
            }
        }
        for (int s = 1; s < kSums; ++s) {
            sums[0] = _mm_add_ps(sums[0], sums[s]);
        }
        alignas(16) float lane[4];
        _mm_store_ps(lane, sums[0]);
        block->map[p] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
}

} // namespace

void sum_energy_plain(const MapSumBlock* block) {
    reference::sum_energy_plain(block);
}

void sum_energy_x64_extremefast_v4(const MapSumBlock* block) {
    sumEnergySse<4>(block);
}

void sum_energy_x64_extremefast_v8(const MapSumBlock* block) {
    useAvx2() ? avx2::sumEnergy8(block) : sumEnergySse<8>(block);
}

void sum_energy_x64_extremefast_v16(const MapSumBlock* block) {
    useAvx2() ? avx2::sumEnergy16(block) : sumEnergySse<16>(block);
}

void sum_energy_x64_extremefast_v24(const MapSumBlock* block) {
    useAvx2() ? avx2::sumEnergy24(block) : sumEnergySse<24>(block);
}

void sum_energy_x64_extremefast_v32(const MapSumBlock* block) {
    useAvx2() ? avx2::sumEnergy32(block) : sumEnergySse<32>(block);
}

// For pairCount 48, 32 fails and 24 divides, so 24 is returned; for 6, nothing divides and 1 (the
// plain loop) is returned. For pairCount 0, 32 divides, the pair loop runs zero times and map[p]
// becomes 0.
int mapSumUnroll(int pairCount) {
    for (int unroll : {32, 24, 16, 8, 4}) {
        if (pairCount % unroll == 0) {
            return unroll;
        }
    }
    return 1;
}

MapSumRoutine selectMapSum(int pairCount) {
    switch (mapSumUnroll(pairCount)) {
    case 32:
        return &sum_energy_x64_extremefast_v32;
    case 24:
        return &sum_energy_x64_extremefast_v24;
    case 16:
        return &sum_energy_x64_extremefast_v16;
    case 8:
        return &sum_energy_x64_extremefast_v8;
    case 4:
        return &sum_energy_x64_extremefast_v4;
    default:
        return &sum_energy_plain;
    }
}

// Unlike the wrappers, the Sse form returns the SSE template itself with no AVX2 dispatch. The
// Avx2 form has no unroll of 4, because its routine takes eight steps per group.
MapSumRoutine mapSumVariant(int unroll, MapSumForm form) {
    if (form == MapSumForm::Avx2) {
        if (!cpuHasAvx2()) {
            return nullptr;
        }
        switch (unroll) {
        case 8:
            return &avx2::sumEnergy8;
        case 16:
            return &avx2::sumEnergy16;
        case 24:
            return &avx2::sumEnergy24;
        case 32:
            return &avx2::sumEnergy32;
        default:
            return nullptr;
        }
    }
    switch (unroll) {
    case 4:
        return &sumEnergySse<4>;
    case 8:
        return &sumEnergySse<8>;
    case 16:
        return &sumEnergySse<16>;
    case 24:
        return &sumEnergySse<24>;
    case 32:
        return &sumEnergySse<32>;
    default:
        return nullptr;
    }
}

} // namespace sonavirex::Asm_x64
