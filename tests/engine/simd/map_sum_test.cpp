/*
 * Checks the map-sum kernels: which unrolled variant is picked for a pair count, agreement of
 * every variant with the plain loop on real delay and lookup tables, and which variants exist for
 * each instruction set. MapFixture builds a steering grid, an array geometry, delays and lookups
 * for a built-in microphone layout, and then fills one row of random correlations per pair. Its
 * direct method sums those rows in double for a single point, giving the expected value and a
 * rounding bound.
 */
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/simd/asm_module.h"
#include "engine/simd/map_sum.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

using engine::DelayTable;
using engine::LookupTables;

// The first four counts are the pair counts of 16, 32, 48 and 64 microphones: 120 splits by 24 but
// not 16 or 32, 496 by 16 but not 32, 1128 by 24 but not 16, and 2016 by both 32 and 24, where 32
// wins.
TEST(MapSum, VariantChosenByDivisibilityOfThePairCount) {
    struct Case {
        int pairs;
        int unroll;
        MapSumRoutine routine;
    };
    for (const Case c :
         {Case{120, 24, &sum_energy_x64_extremefast_v24},
          Case{496, 16, &sum_energy_x64_extremefast_v16},
          Case{1128, 24, &sum_energy_x64_extremefast_v24},
          Case{2016, 32, &sum_energy_x64_extremefast_v32},
          Case{40, 8, &sum_energy_x64_extremefast_v8}, Case{12, 4, &sum_energy_x64_extremefast_v4},
          Case{6, 1, &sum_energy_plain}}) {
        EXPECT_EQ(mapSumUnroll(c.pairs), c.unroll) << c.pairs;
        EXPECT_EQ(selectMapSum(c.pairs), c.routine) << c.pairs;
    }
}

// Real tables for a built-in array on a small grid, and random correlations.
struct MapFixture {
    explicit MapFixture(int mics) {
        EXPECT_TRUE(grid.build(24, 14, 2.0f, 0.8f, 0.45f));
        EXPECT_TRUE(geometry.build(array::defaultLayoutForMicCount(mics)->positions()));
        EXPECT_TRUE(delays.delaysInit(grid, geometry, 343.0f, 48000, 2, nullptr));
        EXPECT_TRUE(lookups.buildCpu(delays, nullptr));
        std::mt19937 random{static_cast<unsigned>(mics)};
        std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
        // One row of lagWindow values for each pair.
        ccf.resize(size_t(delays.pairCount()) * size_t(delays.lagWindow()));
        for (float& v : ccf) {
            v = pick(random);
        }
    }
    // Covers the points from first up to, but not including, end.
    MapSumBlock block(std::vector<float>& map, int first, int end) const {
        return {lookups.base(),     map.data(),       first,     end,
                delays.pairCount(), lookups.deltas(), ccf.data()};
    }
    // Σ_n ccf[n·S + delay - min] in double, and the sum of magnitudes that
    // bounds the float rounding.
    std::pair<double, double> direct(int p) const {
        double sum = 0.0, magnitude = 0.0;
        for (int n = 0; n < delays.pairCount(); ++n) {
            // The offset from minDelay places each delay inside its pair's row.
            const float v = ccf[size_t(n) * size_t(delays.lagWindow()) +
                                size_t(delays.delay(p, n) - delays.minDelay())];
            sum += v;
            magnitude += std::fabs(v);
        }
        return {sum, magnitude};
    }

    engine::SteeringGrid grid;
    engine::MicArrayGeometry geometry;
    DelayTable delays;
    LookupTables lookups;
    std::vector<float> ccf;
};

TEST(MapSum, EveryVariantAgreesWithThePlainLoop) {
    for (int mics : {16, 32, 48, 64}) {
        const MapFixture f(mics);
        const int points = f.grid.pointCount();
        const int pairs = f.delays.pairCount();
        std::vector<float> plainMap(static_cast<size_t>(points));
        MapSumBlock plain = f.block(plainMap, 0, points);
        reference::sum_energy_plain(&plain);
        for (int p = 0; p < points; ++p) {
            const auto [sum, magnitude] = f.direct(p);
            // The tolerance grows with the pair count and the summed magnitudes, which bound the
            // float rounding.
            ASSERT_NEAR(plainMap[size_t(p)], sum, 1e-6 * pairs * magnitude) << p;
        }

        for (MapSumForm form : {MapSumForm::Sse, MapSumForm::Avx2}) {
            for (int unroll : {4, 8, 16, 24, 32}) {
                const MapSumRoutine routine = mapSumVariant(unroll, form);
                // Only unrolls that divide the pair count run, e.g. 4, 8 and 24 for 120 pairs.
                if (routine == nullptr || pairs % unroll != 0) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << pairs << " pairs, unroll " << unroll
                                                << (form == MapSumForm::Avx2 ? " AVX2" : " SSE"));
                std::vector<float> map(size_t(points), -999.0f);
                // A chunk in the middle: points outside it stay untouched.
                MapSumBlock chunk = f.block(map, 5, points - 3);
                routine(&chunk);
                for (int p = 0; p < points; ++p) {
                    if (p < 5 || p >= points - 3) {
                        ASSERT_EQ(map[size_t(p)], -999.0f) << p;
                        continue;
                    }
                    ASSERT_NEAR(map[size_t(p)], plainMap[size_t(p)],
                                1e-6 * pairs * f.direct(p).second)
                        << p;
                }
            }
        }
        std::vector<float> map(static_cast<size_t>(points));
        MapSumBlock all = f.block(map, 0, points);
        // The selected routine is checked only at point 0.
        selectMapSum(pairs)(&all);
        EXPECT_NEAR(map[0], plainMap[0], 1e-6 * pairs * f.direct(0).second);
    }
}

TEST(MapSum, Avx2FormsExistExactlyWhenTheProcessorHasThem) {
    // The AVX2 unroll-8 form exists only when the processor has AVX2, there is no AVX2 form for 4,
    // and SSE has 4 but not 12.
    EXPECT_EQ(mapSumVariant(8, MapSumForm::Avx2) != nullptr, cpuHasAvx2());
    EXPECT_EQ(mapSumVariant(4, MapSumForm::Avx2), nullptr);
    EXPECT_NE(mapSumVariant(4, MapSumForm::Sse), nullptr);
    EXPECT_EQ(mapSumVariant(12, MapSumForm::Sse), nullptr);
}

} // namespace
} // namespace sonavirex::Asm_x64
