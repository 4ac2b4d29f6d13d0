// The video offset: the automatic delay (camera latency and 15 ms, less the
// sound's travel; no camera term for an audio-only project) and the user's
// delay in whole milliseconds with its 5 ms steps and 200 ms limit.

#include "app/playback/user_video_delay.h"
#include "app/playback/video_offset.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(VideoOffset, AutomaticDelay) {
    struct Case {
        double distance_m;
        double speed_mps;
        double rate;
        double expected_s;
    };
    const Case cases[] = {
        {3.43, 343.0, 30.0, -0.01 + 0.025 + 0.015}, {2.0, 343.0, 25.0, -2.0 / 343.0 + 0.03 + 0.015},
        {34.3, 343.0, 25.0, -0.1 + 0.03 + 0.015}, // far away: the video is taken back
        {3.43, 343.0, 0.0, -0.01 + 0.015},        // audio-only: no division by zero
        {3.43, 343.0, -5.0, -0.01 + 0.015},       // a broken rate likewise
        {3.43, 0.0, 30.0, 0.025 + 0.015},         // no sound speed: no travel term
    };
    for (const Case& c : cases) {
        const double delay = automaticVideoDelay_s(c.distance_m, c.speed_mps, c.rate);
        EXPECT_TRUE(std::isfinite(delay));
        EXPECT_NEAR(delay, c.expected_s, 1e-12) << c.rate;
    }
}

TEST(UserVideoDelay, LoadsStepsAndStopsAtTheLimit) {
    struct Case {
        double setting_s;
        int expected_ms;
    };
    const Case loads[] = {{0.3, 0},     {-0.3, 0},    {0.2, 200}, {0.201, 200},
                          {-0.05, -50}, {0.0124, 12}, {NAN, 0}};
    for (const Case& c : loads) {
        UserVideoDelay delay;
        delay.load(c.setting_s);
        EXPECT_EQ(delay.milliseconds(), c.expected_ms) << c.setting_s;
    }

    UserVideoDelay delay;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(delay.step(+1));
    }
    EXPECT_EQ(delay.milliseconds(), 200) << "+0.2 s is reached exactly";
    EXPECT_FALSE(delay.step(+1)) << "and not passed";
    EXPECT_EQ(delay.text(), "Delay 200.0ms");
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(delay.step(-1));
    }
    EXPECT_EQ(delay.milliseconds(), 0);
    EXPECT_DOUBLE_EQ(delay.seconds(), 0.0);
    EXPECT_TRUE(delay.step(-1));
    EXPECT_EQ(delay.text(), "Delay -5.0ms");
}

} // namespace
} // namespace sonavirex::app
