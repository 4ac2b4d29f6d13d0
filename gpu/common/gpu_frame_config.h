#pragma once

// What a GPU back-end needs from the engine at installation, as plain data:
// the pair list, the correlation length (the FFT size of the GPU, zero-padded
// for HiRes like the CPU's), the delay window and the 16-bit lookup of every
// steering point. The spectra handed over per frame are the correlator's
// weighted inputs: mic m's bin k at m · fftLength + k.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sonavirex::gpu {

struct MicPairBytes {
    uint8_t first = 0;
    uint8_t second = 0;
};
static_assert(sizeof(MicPairBytes) == 2);

struct GpuFrameConfig {
    int mics = 0;
    std::vector<MicPairBytes> pairs; // P
    int fftLength = 0;               // N (a power of two)
    int32_t minDelay = 0;            // negative
    int32_t maxDelay = 0;            // not negative
    int points = 0;                  // Q
    // Q · P values: delay(i, p) - minDelay at i · P + p.
    std::vector<uint16_t> lookup;

    int pairCount() const { return int(pairs.size()); }
    int32_t runLength() const { return maxDelay - minDelay + 1; } // S
};

// Why a configuration cannot run on the kernels (empty when it can): N not a
// power of two or below 16, S above N or 65536, an odd pair count, a lookup
// of the wrong size, a microphone index out of range, a window that does
// not straddle lag 0.
std::string configProblem(const GpuFrameConfig& config);

// The work of the P/2 complex transforms of one frame, in GFLOP.
double fftGflopPerFrame(const GpuFrameConfig& config);

} // namespace sonavirex::gpu
