// The playback bar's level curve and the duration texts of its drag label.

#include "app/playback/duration_text.h"
#include "app/playback/level_envelope.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(LevelEnvelope, AveragesPerColumnAndReachesHalfTheHeight) {
    // 64 levels onto 16 columns: four per column, a ramp 1..16 of averages.
    std::vector<float> levels;
    for (int column = 0; column < 16; ++column) {
        for (int i = 0; i < 4; ++i) {
            // Values alternate between +0.5 and -0.5 around column + 1, so the four levels of each
            // column average exactly 1..16.
            levels.push_back(float(column + 1) + (i % 2 == 0 ? 0.5f : -0.5f));
        }
    }
    const std::vector<float> curve = levelEnvelope(levels.data(), levels.size(), 16.5f, 16, 20);
    ASSERT_EQ(curve.size(), 16u);
    // The curve is scaled so the largest column reaches half of the height: average 16 gives 10,
    // and average 1 gives 10 / 16, although the maximum passed in is 16.5.
    EXPECT_FLOAT_EQ(curve.back(), 10.0f) << "the largest reaches half of 20 pixels";
    EXPECT_FLOAT_EQ(curve.front(), 10.0f / 16.0f);
    // Fewer levels than columns: each column takes the level under it.
    const float three[] = {1.0f, 4.0f, 2.0f};
    // With 30 columns over 3 levels, each level covers ten columns: 0 → 1, 15 → 4, 29 → 2, and the
    // largest level, 4, is half of the 8-pixel height.
    const std::vector<float> wide = levelEnvelope(three, 3, 4.0f, 30, 8);
    ASSERT_EQ(wide.size(), 30u);
    EXPECT_FLOAT_EQ(wide[0], 1.0f);
    EXPECT_FLOAT_EQ(wide[15], 4.0f);
    EXPECT_FLOAT_EQ(wide[29], 2.0f);
}

TEST(LevelEnvelope, NoCurveWhereNoneCanBeDrawn) {
    const std::vector<float> levels(100, 1.0f);
    const std::vector<float> silent(100, 0.0f);
    const std::vector<float> broken(100, NAN);
    struct Case {
        const char* name;
        const std::vector<float>* levels;
        float maximum;
        int width;
    };
    // No curve for widths below 16 or above 8193, for all-zero or NaN levels, or for a maximum of
    // 0; widths 16 and 8193 are still accepted below.
    const Case cases[] = {
        {"too narrow", &levels, 1.0f, 15},         {"too wide", &levels, 1.0f, 8194},
        {"silence", &silent, 0.0f, 100},           {"not numbers", &broken, NAN, 100},
        {"no maximum stored", &levels, 0.0f, 100},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            levelEnvelope(c.levels->data(), c.levels->size(), c.maximum, c.width, 20).empty())
            << c.name;
    }
    EXPECT_TRUE(levelEnvelope(nullptr, 0, 1.0f, 100, 20).empty());
    EXPECT_EQ(levelEnvelope(levels.data(), levels.size(), 1.0f, 16, 20).size(), 16u);
    EXPECT_EQ(levelEnvelope(levels.data(), levels.size(), 1.0f, 8193, 20).size(), 8193u);
}

TEST(DurationText, BelowAnHourADayAndBeyond) {
    // Below an hour the text is mm:ss; from an hour on, hours come first without padding; from a
    // day on, a day count is added and the hours are padded, e.g. 90061 = 86400 + 3600 + 60 + 1
    // gives 1d01h01:01; negative input gives 00:00.
    const std::pair<long long, const char*> cases[] = {
        {0, "00:00"},          {7, "00:07"},          {65, "01:05"},
        {3599, "59:59"},       {3600, "1h00:00"},     {86399, "23h59:59"},
        {86400, "1d00h00:00"}, {90061, "1d01h01:01"}, {-5, "00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(durationText(seconds), text) << seconds;
    }
}

} // namespace
} // namespace sonavirex::app
