// The band edge rules as a table: the modes, the smallest width, the edges
// near 0 and fs/2, and requests that are no frequencies at all.

#include "engine/views/band_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Every band is widened to at least 325 Hz. Requesting 1000-1100 gives 1000-1325 when anchored low
// and 775-1100 when anchored high. Near fs/2 = 24000 or near 0 the widening turns the other way:
// 23900-24000 becomes 23675-24000, and 0-100 becomes 0-325.
TEST(BandRules, EdgeTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Band requested;
        BandEdge anchor;
        BandMode mode;
        int rate;
        Band expected;
    };
    // The third-octave ratio is 2^(1/3) ≈ 1.26, so a third octave from 1 kHz ends near 1260 Hz.
    const double third = std::pow(2.0, 1.0 / 3.0);
    const Case cases[] = {
        {"full band accepted", {100, 5000}, BandEdge::Low, BandMode::Full, 48000, {100, 5000}},
        {"narrow, low anchored widens up",
         {1000, 1100},
         BandEdge::Low,
         BandMode::Full,
         48000,
         {1000, 1325}},
        {"narrow, high anchored widens down",
         {1000, 1100},
         BandEdge::High,
         BandMode::Full,
         48000,
         {775, 1100}},
        {"narrow at the top stays below fs/2",
         {23900, 24000},
         BandEdge::Low,
         BandMode::Full,
         48000,
         {23675, 24000}},
        {"narrow at 0 stays above 0", {0, 100}, BandEdge::High, BandMode::Full, 48000, {0, 325}},
        {"octave from 1 kHz", {1000, 0}, BandEdge::Low, BandMode::Octave, 48000, {1000, 2000}},
        {"third octave from 1 kHz",
         {1000, 0},
         BandEdge::Low,
         BandMode::ThirdOctave,
         48000,
         {1000, 1000 * third}},
        {"octave pinned at the top",
         {0, 30000},
         BandEdge::High,
         BandMode::Octave,
         48000,
         {12000, 24000}},
        {"octave high edge at 4 kHz",
         {0, 4000},
         BandEdge::High,
         BandMode::Octave,
         48000,
         {2000, 4000}},
        {"octave low edge below the anchor becomes 0",
         {0, 500},
         BandEdge::High,
         BandMode::Octave,
         48000,
         {0, 500}},
        {"not a number", {nan, nan}, BandEdge::Low, BandMode::Full, 48000, {0, 325}},
        {"inverted request", {5000, 100}, BandEdge::Low, BandMode::Full, 48000, {5000, 5325}},
        {"negative request", {-900, -100}, BandEdge::Low, BandMode::Full, 48000, {0, 325}},
        {"no rate", {100, 200}, BandEdge::Low, BandMode::Full, 0, {0, 0}},
    };
    // A high edge past fs/2, such as 30000, is pinned at 24000, and the octave then runs down to
    // 12000. NaN and negative requests fall back to 0-325. An inverted request keeps its low edge
    // and widens upward, and a zero rate gives 0-0.
    for (const Case& c : cases) {
        const Band band = selectBand(c.requested, c.anchor, c.mode, c.rate);
        EXPECT_NEAR(band.low_hz, c.expected.low_hz, 1e-6) << c.name;
        EXPECT_NEAR(band.high_hz, c.expected.high_hz, 1e-6) << c.name;
        // With a rate, every result keeps 0 ≤ low < high ≤ fs/2. With no rate these checks are
        // skipped, since the band is 0-0.
        if (c.rate > 0) {
            EXPECT_LE(0.0, band.low_hz) << c.name;
            EXPECT_LT(band.low_hz, band.high_hz) << c.name;
            EXPECT_LE(band.high_hz, c.rate / 2.0) << c.name;
        }
    }
}

// Entering Full gives the whole band from 0 to fs/2, whatever came before. Entering Octave from
// 0-8000 keeps the high edge and puts the low edge an octave below, at 4000.
TEST(BandRules, ModeButtonCyclesAndEnteringAModeDerivesTheBand) {
    EXPECT_EQ(nextBandMode(BandMode::Full), BandMode::Octave);
    EXPECT_EQ(nextBandMode(BandMode::Octave), BandMode::ThirdOctave);
    EXPECT_EQ(nextBandMode(BandMode::ThirdOctave), BandMode::Full);
    EXPECT_STREQ(bandModeText(BandMode::ThirdOctave), "1/3 Oct");
    EXPECT_EQ(enterBandMode(BandMode::Full, {1000, 2000}, 48000), (Band{0, 24000}));
    const Band octave = enterBandMode(BandMode::Octave, {0, 8000}, 48000);
    EXPECT_NEAR(octave.low_hz, 4000.0, 1e-6);
    EXPECT_NEAR(octave.high_hz, 8000.0, 1e-6);
}

} // namespace
} // namespace sonavirex::engine
