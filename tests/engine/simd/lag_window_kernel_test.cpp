// The AVX2 and AVX-512 kernels of the lag-window correlation against their
// plain forms: the lag-window sums on random rows, for runs of every length
// modulo 16, with and without the second pair's output; the two-pair packing to the
// bit, over lengths with several wide steps and every tail.

#include "engine/simd/asm_module.h"
#include "engine/simd/complex_kernels.h"
#include "engine/simd/lag_window.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

// Runs of 1 .. 64 lags: every length around the vector widths (4k .. 4k+3,
// 8k .. 8k+7, 16k .. 16k+15), ending at the row's last residue.
void expectPlainSums(LagWindowRoutine form, const char* name) {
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
            form(&block);
            for (int k = 0; k < 2 * 64; ++k) {
                // Outside the run (and the skipped second output) nothing is written.
                ASSERT_NEAR(wide[size_t(k)], plain[size_t(k)], 2e-5f * kBatches)
                    << name << ": " << lags << " lags, value " << k;
            }
        }
    }
}

TEST(LagWindowKernel, WideFormMatchesThePlainLoop) {
    if (!cpuHasAvx512()) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    expectPlainSums(&avx512::lagWindow, "avx512");
}

TEST(LagWindowKernel, Avx2FormMatchesThePlainLoop) {
    if (!cpuHasAvx2()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    expectPlainSums(&avx2::lagWindow, "avx2");
}

TEST(LagWindowKernel, WidePackingGivesThePlainBits) {
    if (!cpuHasAvx512()) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    std::mt19937 random(9);
    std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
    for (int half : {16, 64, 68, 72, 76, 4096}) {
        const size_t length = 2 * size_t(half);
        std::vector<std::vector<float>> in(8, std::vector<float>(length));
        for (auto& v : in) {
            for (float& x : v) {
                x = pick(random);
            }
        }
        std::vector<float> wideRe(length), wideIm(length), plainRe(length), plainIm(length);
        CrossCorrBlock wide{in[0].data(), in[1].data(), in[2].data(), in[3].data(),  in[4].data(),
                            in[5].data(), in[6].data(), in[7].data(), wideRe.data(), wideIm.data()};
        CrossCorrBlock plain = wide;
        plain.outRe = plainRe.data();
        plain.outIm = plainIm.data();
        avx512::VectorFastCrossCorrComplex64(&wide, half);
        reference::VectorFastCrossCorrComplex64(&plain, half);
        EXPECT_EQ(std::memcmp(wideRe.data(), plainRe.data(), length * 4), 0) << half;
        EXPECT_EQ(std::memcmp(wideIm.data(), plainIm.data(), length * 4), 0) << half;
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
