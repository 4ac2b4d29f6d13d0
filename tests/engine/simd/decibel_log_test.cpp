// The worked-out decibels: every index the picture can take against
// 10·log10 in double precision (what the table holds), and the vector forms
// against the scalar one to the bit, on counts around the vector widths.

#include "engine/simd/asm_module.h"
#include "engine/simd/decibel_log.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

// Zero and negative indices give 0 dB, and index i gives 10·log10(i) + 20, so 1 maps to 20 dB and
// 1000000 to 80 dB.
TEST(DecibelLog, EveryIndexWithinFloatRoundingOfTheTable) {
    EXPECT_EQ(decibelsOfIndex(0), 0.0f);
    EXPECT_EQ(decibelsOfIndex(-3), 0.0f);
    double worst = 0.0;
    int32_t worstAt = 0;
    for (int32_t i = 1; i <= 1000000; ++i) {
        const double exact = 10.0 * std::log10(double(i)) + 20.0;
        const double error = std::fabs(double(decibelsOfIndex(i)) - exact);
        if (error > worst) {
            worst = error;
            worstAt = i;
        }
    }
    // Two float steps at 80 dB (the table's own rounding is half of one).
    EXPECT_LE(worst, 2 * 7.63e-6) << "at index " << worstAt;
}

TEST(DecibelLog, PowersOfTenAndTheirNeighboursAreMonotonic) {
    // Checks the powers 1 through 1000000, each against its exact value and against its neighbour
    // on either side.
    for (int32_t p = 1; p <= 1000000; p *= 10) {
        EXPECT_NEAR(decibelsOfIndex(p), 10.0 * std::log10(double(p)) + 20.0, 2e-5) << p;
        if (p > 1) {
            EXPECT_LE(decibelsOfIndex(p - 1), decibelsOfIndex(p)) << p;
        }
        EXPECT_LE(decibelsOfIndex(p), decibelsOfIndex(p + 1)) << p;
    }
}

using BatchForm = void (*)(const int32_t*, float*, int);

// Only forms the processor can run are listed, so on older processors the comparison loop below
// has nothing to run.
std::vector<std::pair<BatchForm, std::string>> batchForms() {
    std::vector<std::pair<BatchForm, std::string>> all;
    if (cpuHasAvx2()) {
        all.emplace_back(&avx2::decibelsOfIndices, "avx2");
    }
    if (cpuHasAvx512()) {
        all.emplace_back(&avx512::decibelsOfIndices, "avx512");
    }
    return all;
}

TEST(DecibelLog, VectorFormsGiveTheScalarBits) {
    std::mt19937 random(5);
    // The index range starts at -2 so that nonpositive indices, which give 0 dB, appear among the
    // random draws.
    std::uniform_int_distribution<int32_t> index(-2, 1000000);
    std::uniform_int_distribution<int32_t> small(0, 300);
    std::vector<int> counts;
    // Counts run k·width + extra for widths 4, 8 and 16, e.g. 16 through 63 for width 16, so every
    // tail length meets every full-step count.
    for (int k : {1, 2, 3}) {
        for (int width : {4, 8, 16}) {
            for (int extra = 0; extra < width; ++extra) {
                counts.push_back(k * width + extra);
            }
        }
    }
    counts.push_back(0);
    for (int n : counts) {
        // One extra slot past n holds a -1 sentinel, and with n = 0 it is the only element.
        std::vector<int32_t> indices(size_t(n) + 1); // never empty
        for (size_t i = 0; i < indices.size(); ++i) {
            indices[i] = i % 3 == 0 ? small(random) : index(random);
        }
        std::vector<float> expected(indices.size());
        decibelsOfIndicesPlain(indices.data(), expected.data(), n);
        for (const auto& [form, name] : batchForms()) {
            std::vector<float> got(indices.size(), -1.0f);
            form(indices.data(), got.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(got[size_t(i)], expected[size_t(i)])
                    << name << ", n " << n << ", index " << indices[size_t(i)];
            }
            // The sentinel must survive, showing the form stopped at n.
            EXPECT_EQ(got[size_t(n)], -1.0f) << name << " wrote past " << n;
        }
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
