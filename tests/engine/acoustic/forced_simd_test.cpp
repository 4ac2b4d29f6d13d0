// Each kernel set forced in turn (as SONAVIREX_SIMD does): the engine takes
// the paths that set runs fast (the direct map with AVX-512, the row changes
// otherwise), a simulated source lands in its grid cell,
// and the map equals the reference paths' map (table walk, whole rows) to
// float rounding, for arrays whose grids take shared windows and gathers.

#include "engine/simd/asm_module.h"
#include "scene_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using Asm_x64::SimdLevel;
using test::GridCell;

// Restores the processor's set when the test ends.
class ForcedLevel {
public:
    explicit ForcedLevel(SimdLevel level) : level_(Asm_x64::forceSimdLevel(level)) {}
    ~ForcedLevel() { Asm_x64::forceSimdLevel(Asm_x64::cpuSimdLevel()); }
    SimdLevel level() const { return level_; }

private:
    SimdLevel level_;
};

struct SimdCase {
    int mics;
    array::GridSize grid;
    float fieldScale;
    GridCell source;
};

TEST(ForcedSimd, EverySetFindsTheSourceAndGivesTheReferenceMap) {
    WorkerPool pool;
    pool.create(2);
    const SimdCase cases[] = {{64, {128, 72}, 0.4f, {40, 25}},
                              {48, {80, 60}, 1.0f, {30, 17}},
                              {16, {96, 54}, 1.0f, {61, 40}}};
    for (SimdLevel asked : {SimdLevel::Sse, SimdLevel::Avx2, SimdLevel::Avx512}) {
        const ForcedLevel forced(asked);
        if (forced.level() != asked) {
            continue; // not on this processor
        }
        const std::string name = Asm_x64::simdLevelName(asked);
        const bool vector = asked != SimdLevel::Sse;
        EXPECT_EQ(fastestMapPath(),
                  asked == SimdLevel::Avx512 ? MapPath::Direct : MapPath::RowChanges)
            << name;
        EXPECT_EQ(fastestCorrelationPath(),
                  vector ? CorrelationPath::LagWindow : CorrelationPath::WholeRows)
            << name;
        for (const SimdCase& c : cases) {
            EngineSettings settings = test::smallSettings();
            settings.grid = c.grid;
            settings.halfFieldTanX *= c.fieldScale;
            settings.halfFieldTanY *= c.fieldScale;
            AcousticEngine fast(EngineHooks{.pool = &pool});
            AcousticEngine reference(EngineHooks{.pool = &pool,
                                                 .mapPath = MapPath::Table,
                                                 .correlationPath = CorrelationPath::WholeRows});
            ASSERT_TRUE(fast.install(settings, test::micsOf(c.mics))) << name;
            ASSERT_TRUE(reference.install(settings, test::micsOf(c.mics))) << name;
            // With AVX-512 the grid decides between the direct map and the
            // row changes; without it the row changes serve.
            if (asked == SimdLevel::Avx512) {
                EXPECT_TRUE(fast.beamformer().mapPath() == MapPath::Direct ||
                            fast.beamformer().mapPath() == MapPath::RowChanges)
                    << name;
            } else {
                EXPECT_EQ(fast.beamformer().mapPath(), MapPath::RowChanges) << name;
            }
            const auto scene = test::sceneFor(
                fast, {{test::positionOf(fast, c.source), scene::noiseSignal(5)}}, 0.002);
            scene::SceneBlocks forFast(scene, fast.frame().hop);
            scene::SceneBlocks forReference(scene, reference.frame().hop);
            test::feed(fast, forFast);
            test::feed(reference, forReference);
            const GridCell peak = test::cellOf(fast, test::mapPeak(fast));
            EXPECT_TRUE(test::withinOneCell(peak, c.source))
                << name << ", " << c.mics << " mics: peak at " << peak.column << ", " << peak.row;
            const int points = fast.mapWidth() * fast.mapHeight();
            float largest = 0.0f;
            for (int p = 0; p < points; ++p) {
                largest = std::max(largest, std::fabs(reference.map()[p]));
            }
            ASSERT_GT(largest, 0.0f);
            for (int p = 0; p < points; ++p) {
                ASSERT_NEAR(fast.map()[p], reference.map()[p], 1e-4f * largest)
                    << name << ", " << c.mics << " mics, point " << p;
            }
            EXPECT_EQ(test::mapPeak(fast), test::mapPeak(reference)) << name << ", " << c.mics;
        }
    }
}

} // namespace
} // namespace sonavirex::engine
