// The acoustics eraser on a synthesised scene: a large hole removes its
// source's peak while another source stays, a small hole removes less of the
// peak than a large one, and recomputeMap applies a hole change to the
// spectra already held.

#include "scene_fixture.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::GridCell;

class EraserPhysics : public ::testing::Test {
protected:
    void SetUp() override {
        pool_.create(2);
        ASSERT_TRUE(engine_.install(test::smallSettings(), test::micsOf(32)));
        blocks_ = std::make_unique<scene::SceneBlocks>(
            test::sceneFor(engine_,
                           {{test::positionOf(engine_, erased_), scene::noiseSignal(1)},
                            {test::positionOf(engine_, kept_), scene::noiseSignal(2, 0.15)}},
                           0.001),
            engine_.frame().hop);
        test::feed(engine_, *blocks_);
        before_ = engine_.map()[test::pointOf(engine_, erased_)];
        keptBefore_ = engine_.map()[test::pointOf(engine_, kept_)];
    }

    // The largest map value around the erased source after a hole of this
    // size there (the hole's own point reads only cleared lags).
    float residue(BlackHoleSize size) {
        engine_.blackHoles().clear();
        const array::Position3 at = test::positionOf(engine_, erased_);
        engine_.blackHoles().place(float(at.x), float(at.y), false, size);
        EXPECT_TRUE(engine_.recomputeMap(false));
        float largest = -1e30f;
        for (int row = erased_.row - 3; row <= erased_.row + 3; ++row) {
            for (int column = erased_.column - 3; column <= erased_.column + 3; ++column) {
                largest = std::max(largest, engine_.map()[test::pointOf(engine_, {column, row})]);
            }
        }
        return largest;
    }

    WorkerPool pool_;
    AcousticEngine engine_{EngineHooks{&pool_}};
    const GridCell erased_{30, 20};
    const GridCell kept_{70, 35};
    std::unique_ptr<scene::SceneBlocks> blocks_;
    float before_ = 0.0f;
    float keptBefore_ = 0.0f;
};

TEST_F(EraserPhysics, LargeHoleRemovesTheSourcesPeakAndKeepsTheOther) {
    ASSERT_TRUE(test::withinOneCell(test::cellOf(engine_, test::mapPeak(engine_)), erased_));
    const array::Position3 at = test::positionOf(engine_, erased_);
    engine_.blackHoles().place(float(at.x), float(at.y), false, BlackHoleSize::Large);
    test::feed(engine_, *blocks_, 1); // erased while processing, too
    const int peak = test::mapPeak(engine_);
    EXPECT_TRUE(test::withinOneCell(test::cellOf(engine_, peak), kept_));
    EXPECT_LT(engine_.map()[test::pointOf(engine_, erased_)], 0.1f * before_);
    EXPECT_GT(engine_.map()[test::pointOf(engine_, kept_)], 0.5f * keptBefore_);
}

TEST_F(EraserPhysics, SmallHoleRemovesLessOfThePeakThanALargeOne) {
    // One cleared lag per pair leaves the shoulders of the source's
    // correlation peaks (its delays are fractional); five clear them.
    const float small = residue(BlackHoleSize::Small);
    const float large = residue(BlackHoleSize::Large);
    EXPECT_LT(small, 0.5f * before_);
    EXPECT_LT(large, 0.2f * small);
    EXPECT_LT(residue(BlackHoleSize::Medium), small);
}

TEST_F(EraserPhysics, RecomputeMapNeedsHolesUnlessForcedAndReproducesTheMap) {
    EXPECT_FALSE(engine_.recomputeMap(false)); // no hole
    EXPECT_TRUE(engine_.recomputeMap(true));
    EXPECT_FLOAT_EQ(engine_.map()[test::pointOf(engine_, erased_)], before_);
    residue(BlackHoleSize::Large);
    engine_.blackHoles().clear();
    EXPECT_TRUE(engine_.recomputeMap(true)); // the hole deleted: the peak is back
    EXPECT_FLOAT_EQ(engine_.map()[test::pointOf(engine_, erased_)], before_);
}

} // namespace
} // namespace sonavirex::engine
