// The playback transport over recording fake ports and a hand-moved clock:
// the state sequences of play, pause, seek and steps, seeks and steps at the
// record's ends (clamped), the bounded wait of a step for its samples, and
// the time scale's table walk.

#include "app/playback/playback_transport.h"
#include "app/playback/time_scale_table.h"
#include "support/manual_tick_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Each port call is logged by name in calls, so a test can compare the exact order the transport
// issues them, and the public fields are set directly to steer it. seekAudio stores its target in
// position_s, so a later audioPosition_s read returns the spot just sought.
class FakePorts final : public PlaybackPorts {
public:
    bool audioPaused() const override { return audio_paused; }
    double audioPosition_s() const override { return position_s; }
    void seekAudio(double t_s) override {
        calls.push_back("seekAudio");
        position_s = t_s;
    }
    void prerollAudio() override { calls.push_back("preroll"); }
    // A steps count of 0 means free play and leaves the audio running. Any other count leaves it
    // paused after that many steps, so "resume0" marks a start and "resume1" marks one step sent
    // out.
    void resumeAudio(int steps) override {
        calls.push_back("resume" + std::to_string(steps));
        audio_paused = steps != 0;
    }
    void pauseAudio() override {
        calls.push_back("pauseAudio");
        audio_paused = true;
    }
    void flushFifo() override { calls.push_back("flush"); }
    // A pending step is held back until this returns true; tests flip fifo_ready to decide when
    // the step's samples have arrived.
    bool fifoHoldsOneStep() const override { return fifo_ready; }
    void resetEngine() override { calls.push_back("resetEngine"); }
    bool hasVideo() const override { return video; }
    void seekVideo(double t_s) override { calls.push_back("seekVideo " + std::to_string(t_s)); }
    void playVideo() override { calls.push_back("playVideo"); }
    void pauseVideo() override { calls.push_back("pauseVideo"); }
    void setTimeScale(double factor) override { scale = factor; }

    // The audio starts paused and at 0 s, the same as a freshly opened record.
    bool audio_paused = true;
    double position_s = 0.0;
    bool fifo_ready = true;
    bool video = false;
    double scale = 1.0;
    std::vector<std::string> calls;
};

// One millisecond in clock ticks; the step tests move the clock in multiples of it.
constexpr int64_t kMs = 10'000;

TEST(PlaybackTransport, PlaysPausesAndRefusesWhatItCannotDo) {
    FakePorts ports;
    PlaybackTransport transport(ports);
    EXPECT_FALSE(transport.play(0.0, PlayKind::FromStart, false, 0)) << "no record open";
    transport.opened(10.0, 1.0);
    EXPECT_EQ(transport.state(), PlaybackState::Paused);

    ASSERT_TRUE(transport.play(0.0, PlayKind::FromStart, false, 0));
    EXPECT_EQ(transport.state(), PlaybackState::Playing);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"flush", "seekAudio", "resume0"}));
    EXPECT_FALSE(transport.play(3.0, PlayKind::Absolute, false, 0)) << "only while paused";

    ports.calls.clear();
    transport.pause();
    EXPECT_EQ(transport.state(), PlaybackState::Paused);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"pauseAudio", "flush", "resetEngine"}));

    ASSERT_TRUE(transport.play(4.0, PlayKind::Absolute, true, 0));
    EXPECT_EQ(transport.state(), PlaybackState::Paused) << "pause afterwards";
    EXPECT_DOUBLE_EQ(ports.position_s, 4.0);

    // A relative play by 0 s starts from where the audio is. endReached drops back to Paused and
    // closed to NoRecord.
    transport.play(0.0, PlayKind::Relative, false, 0);
    transport.endReached();
    EXPECT_EQ(transport.state(), PlaybackState::Paused);
    transport.closed();
    EXPECT_EQ(transport.state(), PlaybackState::NoRecord);
}

TEST(PlaybackTransport, TargetsAreClampedToTheRecord) {
    struct Case {
        const char* name;
        double start_s;
        double x;
        PlayKind kind;
        double expected_s;
    };
    const Case cases[] = {
        {"absolute before the start", 5.0, -3.0, PlayKind::Absolute, 0.0},
        {"absolute past the end", 5.0, 12.0, PlayKind::Absolute, 10.0},
        {"step back at the start", 0.0, -0.1, PlayKind::Relative, 0.0},
        {"step forward at the end", 10.0, 0.1, PlayKind::Relative, 10.0},
        {"relative inside", 5.0, 1.5, PlayKind::Relative, 6.5},
        {"from the start", 7.0, 99.0, PlayKind::FromStart, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePorts ports;
        ports.position_s = c.start_s;
        PlaybackTransport transport(ports);
        transport.opened(10.0, 1.0);
        ASSERT_TRUE(transport.play(c.x, c.kind, false, 0));
        // Both values must agree, since the transport hands its clamped target to seekAudio.
        EXPECT_DOUBLE_EQ(transport.lastTarget_s(), c.expected_s);
        EXPECT_DOUBLE_EQ(ports.position_s, c.expected_s);
    }
}

// With fifo_ready false, the step is accepted but kept pending and the state stays Paused. A play
// is refused until the step either goes out or is dropped.
TEST(PlaybackTransport, AStepGoesOutOnceItsSamplesAreThereAndGivesUpAfterASecond) {
    test::ManualTickSource clock(0);
    FakePorts ports;
    ports.position_s = 2.0;
    ports.fifo_ready = false;
    PlaybackTransport transport(ports);
    transport.opened(10.0, 1.0);

    ASSERT_TRUE(transport.stepForward(0.0853, clock.nowTicks()));
    EXPECT_TRUE(transport.stepPending());
    EXPECT_EQ(transport.state(), PlaybackState::Paused);
    EXPECT_FALSE(transport.play(0.0, PlayKind::Relative, false, clock.nowTicks()))
        << "nothing starts while a step waits";
    clock.advance(500 * kMs);
    // 500 ms later there are still no samples, so tick reports nothing sent. Once the FIFO holds a
    // step, the next tick sends it as "resume1" and clears the pending step.
    EXPECT_FALSE(transport.tick(clock.nowTicks()));
    ports.fifo_ready = true;
    EXPECT_TRUE(transport.tick(clock.nowTicks()));
    EXPECT_FALSE(transport.stepPending());
    EXPECT_EQ(ports.calls.back(), "resume1");

    // The samples never come: after about a second the step is dropped and
    // the transport stays paused, free for the next command.
    ports.calls.clear();
    ports.fifo_ready = false;
    // The give-up timer starts at this call: 999 ms later the step still waits, and at 1001 ms
    // tick drops it. No "resume1" is sent, and a new play is accepted.
    ASSERT_TRUE(transport.stepBack(0.0853, 1.0 / 30.0, clock.nowTicks()));
    clock.advance(999 * kMs);
    transport.tick(clock.nowTicks());
    EXPECT_TRUE(transport.stepPending());
    clock.advance(2 * kMs);
    EXPECT_FALSE(transport.tick(clock.nowTicks()));
    EXPECT_FALSE(transport.stepPending());
    EXPECT_EQ(transport.state(), PlaybackState::Paused);
    EXPECT_TRUE(std::find(ports.calls.begin(), ports.calls.end(), "resume1") == ports.calls.end());
    EXPECT_TRUE(transport.play(0.0, PlayKind::Relative, false, clock.nowTicks()));
}

// Every case steps back from 5.0 s. With a 0.02 s hop and 0.04 s pictures, the extra is capped at
// one hop, so the target is 5.0 - 0.04 = 4.96. With no video frame, only the hop is taken: 4.9147.
TEST(PlaybackTransport, StepBackShowsThePreviousPicture) {
    struct Case {
        double hop_s;
        double frame_s;
        double back_s;
    };
    // Back by the hop plus at most one hop of video frame.
    const Case cases[] = {{0.0853, 1.0 / 30.0, 0.0853 + 1.0 / 30.0},
                          {0.02, 1.0 / 25.0, 0.04},
                          {0.0853, 0.0, 0.0853}}; // audio-only
    for (const Case& c : cases) {
        FakePorts ports;
        ports.position_s = 5.0;
        PlaybackTransport transport(ports);
        transport.opened(10.0, 1.0);
        ASSERT_TRUE(transport.stepBack(c.hop_s, c.frame_s, 0));
        EXPECT_NEAR(transport.lastTarget_s(), 5.0 - c.back_s, 1e-12);
    }
}

// 2.5 s of a 10 s record is already the bar's position, so no seek is made. Half the units lands
// on 5.0 s, and a bar seek leaves the transport paused.
TEST(PlaybackTransport, SeekToTheBarMovesByTheDifferenceOrStays) {
    FakePorts ports;
    ports.position_s = 2.5;
    PlaybackTransport transport(ports);
    transport.opened(10.0, 1.0);
    EXPECT_FALSE(transport.seekToBar(positionUnitsOf(2.5, 10.0), 0)) << "already there";
    EXPECT_TRUE(transport.seekToBar(kPositionUnits / 2, 0));
    EXPECT_NEAR(transport.lastTarget_s(), 5.0, 1e-9);
    EXPECT_EQ(transport.state(), PlaybackState::Paused);
}

// The units map [0, duration] onto [0, 2^27]. Times outside that range clamp to either end, and a
// zero duration gives 0. In reverse, a quarter of the units on an 8 s record is 2 s, and twice the
// full range clamps to 8 s.
TEST(PlaybackTransport, PositionUnits) {
    EXPECT_EQ(kPositionUnits, 134'217'728u);
    EXPECT_EQ(positionUnitsOf(0.0, 10.0), 0u);
    EXPECT_EQ(positionUnitsOf(10.0, 10.0), kPositionUnits);
    EXPECT_EQ(positionUnitsOf(20.0, 10.0), kPositionUnits);
    EXPECT_EQ(positionUnitsOf(-1.0, 10.0), 0u);
    EXPECT_EQ(positionUnitsOf(1.0, 0.0), 0u);
    EXPECT_DOUBLE_EQ(secondsOfPositionUnits(kPositionUnits / 4, 8.0), 2.0);
    EXPECT_DOUBLE_EQ(secondsOfPositionUnits(kPositionUnits * 2, 8.0), 8.0);
}

// A slower step from 1.0 goes to the table's next factor, 2.0. It reaches the ports as well and
// does not stop playback. Of the two faster steps, the second stays at 1.0.
TEST(PlaybackTransport, TimeScaleWalksTheTableAndContinuesPlaying) {
    test::ManualTickSource clock(0);
    FakePorts ports;
    PlaybackTransport transport(ports);
    transport.opened(10.0, 1.0);
    transport.play(0.0, PlayKind::FromStart, false, 0);
    transport.nextSlower(0);
    EXPECT_DOUBLE_EQ(transport.timeScale(), 2.0);
    EXPECT_DOUBLE_EQ(ports.scale, 2.0);
    EXPECT_EQ(transport.state(), PlaybackState::Playing) << "continues where it was";
    transport.nextFaster(0);
    transport.nextFaster(0);
    EXPECT_DOUBLE_EQ(transport.timeScale(), 1.0) << "not beyond the fast end";
    // The refused value leaves the factor where it was.
    transport.setTimeScale(0.005, 0);
    EXPECT_DOUBLE_EQ(transport.timeScale(), 1.0) << "0.01 and below are refused";
    // The table has 21 factors, so 20 slower steps reach 4000 and the other ten change nothing.
    for (int i = 0; i < 30; ++i) {
        transport.nextSlower(0);
    }
    EXPECT_DOUBLE_EQ(transport.timeScale(), 4000.0) << "not beyond the slow end";
}

// The factors rise from 1 to 4000, with "x 1.0*" first and "x 1/N" after it. A factor that is not
// in the table, such as 3.0, gets an empty label. Its neighbours are the next larger table factor
// (4) and the next smaller one (2).
TEST(TimeScaleTable, FactorsAndLabelsInTheirOrder) {
    const std::vector<std::pair<double, std::string>> expected{
        {1, "x 1.0*"},      {2, "x 1/2"},       {4, "x 1/4"},       {8, "x 1/8"},
        {16, "x 1/16"},     {32, "x 1/32"},     {50, "x 1/50"},     {60, "x 1/60"},
        {64, "x 1/64"},     {100, "x 1/100"},   {120, "x 1/120"},   {128, "x 1/128"},
        {150, "x 1/150"},   {200, "x 1/200"},   {250, "x 1/250"},   {500, "x 1/500"},
        {750, "x 1/750"},   {1000, "x 1/1000"}, {1500, "x 1/1500"}, {3000, "x 1/3000"},
        {4000, "x 1/4000"},
    };
    const auto steps = timeScaleSteps();
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].factor, expected[i].first);
        EXPECT_EQ(steps[i].label, expected[i].second);
    }
    EXPECT_STREQ(timeScaleLabel(1000.0), "x 1/1000");
    EXPECT_STREQ(timeScaleLabel(3.0), "");
    EXPECT_DOUBLE_EQ(nextSlowerTimeScale(3.0), 4.0);
    EXPECT_DOUBLE_EQ(nextFasterTimeScale(3.0), 2.0);
}

// The suggestion is the first factor f for which results / f is no more than the maximum. For
// example, 30 / 20 = 1.5 gives 2, 100 / 20 = 5 gives 8, and 1000 = 20 * 50 gives exactly 50. When
// nothing fits, 1e9 ends at the table's last factor, 4000, and a maximum of 0 gives 1.
TEST(TimeScaleTable, SuggestionIsTheFirstFactorTheMachineKeepsUpWith) {
    struct Case {
        double results;
        double maximum;
        double expected;
    };
    const Case cases[] = {
        {10, 20, 1},    {20, 20, 1},     {30, 20, 2}, {100, 20, 8},
        {1000, 20, 50}, {1e9, 20, 4000}, {30, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(suggestedTimeScale(c.results, c.maximum), c.expected)
            << c.results << " results/s, machine " << c.maximum;
    }
}

} // namespace
} // namespace sonavirex::app
