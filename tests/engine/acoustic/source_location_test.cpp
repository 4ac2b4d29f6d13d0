// Physics is the oracle: a broadband point source synthesised with
// fractional delays at a grid point gives the map's maximum at that point,
// for every built-in layout, rate, HiRes factor and weighting; two sources
// give two peaks; a band-limited source lands right under a band mask even
// beside a louder source outside the band.

#include "scene_fixture.h"

#include <string>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::GridCell;

// Checks that the engine's map peaks where a synthesised source stands. Each test installs an
// AcousticEngine on a two-thread pool with the fixture's small settings and builds a scene whose
// sources sit exactly on grid points through positionOf. It streams that scene block by block
// through feed, then reads the peak with mapPeak and cellOf. A peak passes when it lies within one
// cell of the target in both column and row. The band test feeds the same block stream again after
// setBand, so its second map comes from later blocks of the scene.
struct LocationCase {
    int mics;
    int sampleRate;
    int hiRes;
    Weighting weighting;
};

// The weighting enum is printed as its integer value, so failure messages show a number, not a
// name.
std::string nameOf(const LocationCase& c) {
    return std::to_string(c.mics) + " mics, " + std::to_string(c.sampleRate) + " Hz, HiRes " +
           std::to_string(c.hiRes) + ", weighting " + std::to_string(int(c.weighting));
}

TEST(SourceLocation, BroadbandSourcePeaksAtItsGridPoint) {
    std::vector<LocationCase> cases;
    // Four layouts times five settings give twenty cases; only the last two use A weighting.
    for (int mics : {16, 32, 48, 64}) {
        cases.push_back({mics, 48000, 1, Weighting::None});
        cases.push_back({mics, 96000, 1, Weighting::None});
        cases.push_back({mics, 48000, 2, Weighting::None});
        cases.push_back({mics, 96000, 2, Weighting::A});
        cases.push_back({mics, 48000, 1, Weighting::A});
    }
    WorkerPool pool;
    pool.create(2);
    // Fixed grid indices inside the 96 x 54 grid of smallSettings; the HiRes factor changes
    // delays, not the grid size.
    const GridCell target{30, 17};
    for (const LocationCase& c : cases) {
        AcousticEngine engine(EngineHooks{&pool});
        ASSERT_TRUE(engine.install(test::smallSettings(c.sampleRate, c.hiRes, c.weighting),
                                   test::micsOf(c.mics)))
            << nameOf(c);
        // The noise level 0.002 adds uncorrelated noise on top of the source, so the peak must
        // stand out from it.
        scene::SceneBlocks blocks(
            test::sceneFor(engine, {{test::positionOf(engine, target), scene::noiseSignal(7)}},
                           0.002),
            engine.frame().hop);
        test::feed(engine, blocks);
        const GridCell peak = test::cellOf(engine, test::mapPeak(engine));
        EXPECT_TRUE(test::withinOneCell(peak, target))
            << nameOf(c) << ": peak at " << peak.column << ", " << peak.row;
    }
}

TEST(SourceLocation, TwoSourcesFarApartGiveTwoPeaks) {
    WorkerPool pool;
    pool.create(2);
    AcousticEngine engine(EngineHooks{&pool});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(32)));
    const GridCell left{18, 15};
    const GridCell right{75, 39};
    scene::SceneBlocks blocks(
        test::sceneFor(engine, {{test::positionOf(engine, left), scene::noiseSignal(1)},
                                {test::positionOf(engine, right), scene::noiseSignal(2)}}),
        engine.frame().hop);
    test::feed(engine, blocks);
    const int first = test::mapPeak(engine);
    const GridCell firstCell = test::cellOf(engine, first);
    // Skips the square of points within 8 cells of the first peak in both axes. The sources are 57
    // columns apart, so the second one stays outside that square.
    const int second = test::mapPeak(engine, {firstCell}, 8);
    const GridCell secondCell = test::cellOf(engine, second);
    // Either source may win the first peak, because their noise signals differ; the expected
    // second cell is chosen from whichever won.
    const bool leftFirst = test::withinOneCell(firstCell, left);
    EXPECT_TRUE(leftFirst || test::withinOneCell(firstCell, right));
    EXPECT_TRUE(test::withinOneCell(secondCell, leftFirst ? right : left))
        << secondCell.column << ", " << secondCell.row;
    // Equal sources: comparable peaks.
    EXPECT_GT(engine.map()[second], 0.5f * engine.map()[first]);
}

TEST(SourceLocation, BandLimitedSourceLandsRightWithABandMask) {
    WorkerPool pool;
    pool.create(2);
    AcousticEngine engine(EngineHooks{&pool});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(32)));
    const GridCell inBand{24, 36};
    const GridCell outOfBand{69, 14};
    // A fast sweep over 2..5 kHz, and a louder, wider sweep over 8..18 kHz.
    array::TestSignal low;
    low.kind = array::TestSignalKind::Sweep;
    low.frequency_hz = 2000.0;
    low.end_frequency_hz = 5000.0;
    // A 5 ms period repeats the sweep many times within one analysis frame.
    low.period_s = 0.005;
    low.level = 0.1;
    array::TestSignal high = low;
    high.frequency_hz = 8000.0;
    high.end_frequency_hz = 18000.0;
    high.level = 0.3;
    scene::SceneBlocks blocks(test::sceneFor(engine,
                                             {{test::positionOf(engine, inBand), low},
                                              {test::positionOf(engine, outOfBand), high}},
                                             0.001),
                              engine.frame().hop);
    // With no band set (0 Hz to Nyquist), the louder and wider high sweep must dominate the map.
    test::feed(engine, blocks);
    const GridCell unmasked = test::cellOf(engine, test::mapPeak(engine));
    EXPECT_TRUE(test::withinOneCell(unmasked, outOfBand)) << "the wider source wins unmasked";

    engine.setBand(1800.0f, 5200.0f);
    // Continues the same block stream for a full default count, so the analysis window holds only
    // blocks processed after the band change.
    test::feed(engine, blocks);
    const GridCell masked = test::cellOf(engine, test::mapPeak(engine));
    EXPECT_TRUE(test::withinOneCell(masked, inBand)) << masked.column << ", " << masked.row;
}

} // namespace
} // namespace sonavirex::engine
