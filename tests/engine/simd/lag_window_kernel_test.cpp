// The lag-window sums: the AVX-512 form against the plain loop on random
// rows, for runs of every length modulo 16 and both with and without the
// second pair's output.

#include "engine/simd/asm_module.h"
#include "engine/simd/lag_window.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

TEST(LagWindowKernel, WideFormMatchesThePlainLoop) {
    if (!cpuHasAvx512()) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    constexpr int kBatches = 48;
    constexpr int kRowStride = 96; // L = 64 plus the slack the vectors read
    constexpr int kLagStride = 96;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
    const auto filled = [&](size_t n) {
        std::vector<float> v(n);
        for (float& x : v) {
            x = pick(random);
        }
        return v;
    };
    const auto yRe = filled(kBatches * kRowStride);
    const auto yIm = filled(kBatches * kRowStride);
    const auto wRe = filled(kBatches * kLagStride);
    const auto wIm = filled(kBatches * kLagStride);
    for (int lags = 1; lags <= 64; ++lags) {
        for (bool second : {true, false}) {
            std::vector<float> plain(2 * 64, 7.0f);
            std::vector<float> wide(2 * 64, 7.0f);
            LagWindowBlock block{yRe.data(),
                                 yIm.data(),
                                 kRowStride,
                                 64 - lags,
                                 wRe.data(),
                                 wIm.data(),
                                 kLagStride,
                                 kBatches,
                                 lags,
                                 plain.data(),
                                 second ? plain.data() + 64 : nullptr};
            lagWindowPlain(&block);
            block.first = wide.data();
            block.second = second ? wide.data() + 64 : nullptr;
            avx512::lagWindow(&block);
            for (int k = 0; k < 2 * 64; ++k) {
                // Outside the run (and the skipped second output) nothing is written.
                ASSERT_NEAR(wide[size_t(k)], plain[size_t(k)], 2e-5f * kBatches)
                    << lags << " lags, value " << k;
            }
        }
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
