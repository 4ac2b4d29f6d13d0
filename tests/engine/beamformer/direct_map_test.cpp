// The direct map against the table path, the reference: on correlations of
// small integers every sum is exact, so any delay that differs from the
// table's shows; on random correlations the sums agree to float rounding.
// Every form (AVX-512 and AVX2 where the processor has them, and the
// portable one), one
// thread and a pool, grids whose tiles take every mode.

#include "engine/beamformer/direct_map.h"
#include "engine/beamformer/map_sum_job.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "map_test_tables.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using Asm_x64::DirectMapRoutine;

using map_test::Shape;
using map_test::Tables;

// The middle of the reference grid (64 microphones, 384x216 at 3 m: windows
// shared by two vectors); a denser grid at HiRes 4 (a window per vector);
// denser grids still (windows shared by four and eight vectors); a near grid
// at HiRes 4 (gathers); rows that are not a multiple of 16 points (vectors
// spanning two rows); a partial tile; for the AVX2 form's narrower window, a
// denser grid (a window per vector) and a very dense one (one per tile).
const Shape kShapes[] = {
    {64, 128, 72, 3.0f, 1, 1.0f / 3.0f}, {48, 128, 72, 3.0f, 4, 1.0f / 6.0f},
    {32, 96, 54, 3.0f, 1, 1.0f / 8.0f},  {32, 96, 54, 3.0f, 1, 1.0f / 16.0f},
    {64, 64, 36, 0.5f, 4, 1.0f},         {48, 24, 14, 2.0f, 2, 1.0f},
    {16, 33, 19, 3.0f, 1, 1.0f},         {64, 128, 72, 3.0f, 1, 1.0f / 6.0f},
    {32, 96, 54, 3.0f, 1, 1.0f / 32.0f},
};

std::vector<DirectMapRoutine> forms() {
    std::vector<DirectMapRoutine> all{&Asm_x64::directMapPlain};
    if (Asm_x64::cpuHasAvx2()) {
        all.push_back(&Asm_x64::avx2::directMap);
    }
    if (Asm_x64::cpuHasAvx512()) {
        all.push_back(&Asm_x64::avx512::directMap);
    }
    return all;
}

std::vector<float> directMap(const Tables& t, const std::vector<float>& ccf, DirectMapRoutine form,
                             WorkerPool* pool, DirectMap* built = nullptr) {
    DirectMap direct;
    EXPECT_TRUE(direct.build(t.rangeOnly, pool != nullptr ? pool->threadCount() : 1, form));
    std::vector<float> map(size_t(t.grid.pointCount()), NAN);
    direct.run(ccf.data(), map.data(), pool);
    if (built != nullptr) {
        EXPECT_TRUE(built->build(t.rangeOnly, 1, form));
    }
    return map;
}

TEST(DirectMap, UsesExactlyTheTablesDelays) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    const std::vector<DirectMapRoutine> all = forms();
    // Tiles per mode, per form: every vector form meets every mode.
    std::vector<std::array<int, 17>> modes(all.size(), std::array<int, 17>{});
    for (const Shape& s : kShapes) {
        const Tables t(s);
        std::mt19937 random(unsigned(s.mics * 7 + s.hiRes));
        std::uniform_int_distribution<int> small(0, 15);
        std::vector<float> ccf(t.ccfSize());
        for (float& v : ccf) {
            v = float(small(random));
        }
        const std::vector<float> expected = t.tableMap(ccf);
        for (size_t f = 0; f < all.size(); ++f) {
            for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), &pool}) {
                DirectMap modesOf;
                const std::vector<float> map = directMap(t, ccf, all[f], threads, &modesOf);
                for (int m : {0, 1, 2, 4, 8, 16}) {
                    modes[f][size_t(m)] += modesOf.tilesIn(Asm_x64::DirectMapTileMode(m));
                }
                for (int p = 0; p < t.grid.pointCount(); ++p) {
                    ASSERT_EQ(map[size_t(p)], expected[size_t(p)])
                        << "form " << f << ", " << s.mics << " mics " << s.width << "x" << s.height
                        << " point " << p << ", tile mode "
                        << int(modesOf.tileModes()[p / Asm_x64::kDirectMapTilePoints]);
                }
            }
        }
    }
    for (size_t f = 1; f < all.size(); ++f) {
        const bool narrow = all[f] == &Asm_x64::avx2::directMap;
        for (int m : {0, 1, 2, 4, 8, 16}) {
            EXPECT_EQ(modes[f][size_t(m)] > 0, m != 16 || narrow)
                << "form " << f << ": tiles in mode " << m << ": " << modes[f][size_t(m)];
        }
    }
}

TEST(DirectMap, RandomCorrelationsGiveTheTableSumsToFloatRounding) {
    for (const Shape& s : kShapes) {
        const Tables t(s);
        std::mt19937 random(unsigned(s.mics));
        std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
        std::vector<float> ccf(t.ccfSize());
        for (float& v : ccf) {
            v = pick(random);
        }
        const std::vector<float> reference = t.tableMap(ccf);
        const size_t runLength = size_t(t.table.lagWindow());
        for (DirectMapRoutine form : forms()) {
            const std::vector<float> map = directMap(t, ccf, form, nullptr);
            for (int p = 0; p < t.grid.pointCount(); ++p) {
                double exact = 0.0;
                double magnitude = 0.0;
                for (int n = 0; n < t.table.pairCount(); ++n) {
                    const float v = ccf[size_t(n) * runLength +
                                        size_t(t.table.delay(p, n) - t.table.minDelay())];
                    exact += v;
                    magnitude += std::fabs(v);
                }
                const double bound = 2e-6 * magnitude;
                ASSERT_NEAR(map[size_t(p)], exact, bound) << p;
                ASSERT_NEAR(reference[size_t(p)], exact, bound) << p;
            }
        }
    }
}

TEST(DirectMap, RefusesAnEmptyTable) {
    DirectMap direct;
    EXPECT_FALSE(direct.build(DelayTable(), 1));
    EXPECT_FALSE(direct.built());
}

} // namespace
} // namespace sonavirex::engine
