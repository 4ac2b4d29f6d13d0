/*
 * Checks a GPU frame configuration against the kernels' limits one rule at a time, and estimates
 * the transform work per frame.
 */
#include "gpu/common/gpu_frame_config.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace sonavirex::gpu {

std::string configProblem(const GpuFrameConfig& config) {
    char text[160];
    const int n = config.fftLength;
    const int p = config.pairCount();
    // The checks run in a fixed order, and only the first failure is reported.
    if (n < 16 || !std::has_single_bit(unsigned(n))) {
        std::snprintf(text, sizeof text, "FFT size %i is not a power of two of at least 16", n);
        return text;
    }
    // P must be even and at least 2, so a configuration with no pairs fails here.
    if (p < 2 || p % 2 != 0) {
        std::snprintf(text, sizeof text, "%i pairs: an even count of at least 2 is needed", p);
        return text;
    }
    // minDelay must be negative and maxDelay at least 0; a window of −4..3 passes and gives S 8.
    if (config.minDelay >= 0 || config.maxDelay < 0) {
        std::snprintf(text, sizeof text, "delay window %i..%i does not straddle lag 0",
                      config.minDelay, config.maxDelay);
        return text;
    }
    const int64_t s = config.runLength();
    // N 1024 with a window of −600..500 gives S 1101, above N, and fails.
    if (s > n || s > 65536) {
        std::snprintf(text, sizeof text, "lag window %lli longer than the FFT size %i",
                      static_cast<long long>(s), n);
        return text;
    }
    // 100 points with 6 pairs need exactly 600 lookup values.
    if (config.points < 1 || config.lookup.size() != size_t(config.points) * size_t(p)) {
        std::snprintf(text, sizeof text, "lookup of %zu values for %i points and %i pairs",
                      config.lookup.size(), config.points, p);
        return text;
    }
    for (const MicPairBytes& pair : config.pairs) {
        // Indices are 0-based, so an index equal to mics is already out of range.
        if (pair.first >= config.mics || pair.second >= config.mics) {
            std::snprintf(text, sizeof text, "pair (%i, %i) beyond %i microphones", pair.first,
                          pair.second, config.mics);
            return text;
        }
    }
    return {};
}

double fftGflopPerFrame(const GpuFrameConfig& config) {
    const double n = config.fftLength;
    // Counts 5 · N · log2 N flops per transform: 8 pairs with N 4096 give 4 · 4096 · 12 · 5e-9 ≈
    // 0.00098 GFLOP.
    return double(config.pairCount() / 2) * n * std::log2(n) * 5e-9;
}

} // namespace sonavirex::gpu
