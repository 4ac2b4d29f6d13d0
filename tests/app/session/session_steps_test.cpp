// The controller's long steps run on its worker: every call returns at once,
// input that comes while a step runs waits its turn, waits are deadlines on
// the session clock, and the owner thread never waits.
#include "platform/no_wait_thread.h"
#include "session_fixture.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app::test {
namespace {

TEST(SessionSteps, F5DuringARebuildWaitsForIt) {
    Session s;
    s.startLive();
    s.controller.keyF7();
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(s.controller.mode(), SessionMode::Idle);
    s.j.calls.clear();

    s.engine.build_gate.hold();
    s.controller.rebuildEngine();
    EXPECT_TRUE(s.controller.busy());
    s.controller.keyF5();
    s.controller.keyF5();
    s.tickHeld(4); // the build is held: nothing else may start meanwhile
    EXPECT_TRUE(s.controller.busy());
    EXPECT_EQ(s.controller.mode(), SessionMode::Idle);
    EXPECT_EQ(s.j.count("camera.start"), 0);
    EXPECT_EQ(s.controller.engineGeneration(), 1u);

    s.engine.build_gate.release();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.controller.mode(), SessionMode::RealTime);
    EXPECT_EQ(s.controller.engineGeneration(), 2u);
    EXPECT_LT(s.j.find("engine.build"), s.j.find("camera.start"));
    EXPECT_EQ(s.j.count("device.startStreaming"), 1) << "the second F5 found real time running";
}

TEST(SessionSteps, CloseDuringTheConnectionWaitsForIt) {
    Session s;
    s.device.initialise_gate.hold();
    s.controller.startUp();
    s.controller.requestClose();
    s.tickHeld(4);
    EXPECT_FALSE(s.controller.closed());
    EXPECT_EQ(s.j.count("device.shutdown"), 0);

    s.device.initialise_gate.release();
    ASSERT_TRUE(s.pumpUntil([&] { return s.controller.closed(); }));
    EXPECT_LT(s.j.find("device.initialise"), s.j.find("device.shutdown"));
    // Nothing starts once the close has begun.
    EXPECT_EQ(s.j.count("engine.build"), 0);
    EXPECT_EQ(s.j.count("device.startStreaming"), 0);
}

TEST(SessionSteps, TheFirstVideoFrameIsAwaitedOnTheSessionClock) {
    Session s;
    s.camera.frames = false;
    s.controller.startUp();
    ASSERT_TRUE(s.pumpUntil([&] { return s.j.count("camera.start") == 1; }));
    // 1.5 s of fake time: streaming starts after the wait gave up, not before.
    s.pump(58);
    EXPECT_EQ(s.j.count("device.startStreaming"), 0);
    EXPECT_TRUE(s.controller.busy());
    ASSERT_TRUE(s.pumpUntil([&] { return s.j.count("device.startStreaming") == 1; }, 4));
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.controller.mode(), SessionMode::RealTime);
}

TEST(SessionSteps, CloseGivesUpWhenTheShutdownDoesNotEnd) {
    Session s;
    s.startLive();
    s.device.shutdown_gate.hold();
    s.controller.requestClose();
    // The shutdown step is held on the worker; the session clock runs on.
    s.tickHeld(SessionController::kCloseLimitMs / 25 + 2);
    EXPECT_TRUE(s.controller.closed());
    EXPECT_TRUE(s.controller.stepRunning());
    s.device.shutdown_gate.release();
}

TEST(SessionSteps, TheOwnerThreadNeverWaits) {
    const uint64_t before = platform::noWaitViolations();
    {
        Session s;
        platform::markNoWaitThread("owner");
        s.startLive();
        s.controller.keyF7();
        ASSERT_TRUE(s.settle());
        s.controller.keyF6();
        ASSERT_TRUE(s.settle());
        ASSERT_TRUE(s.controller.recording());
        s.controller.post(engineRequest(EngineRequestCode::Rebuild));
        s.pump(4);
        ASSERT_TRUE(s.settle());
        s.controller.post(reportEvent(ReportCode::ReorderOverflow));
        s.pump(2);
        ASSERT_TRUE(s.settle());
        s.controller.keyF5();
        s.controller.requestClose();
        ASSERT_TRUE(s.pumpUntil([&] { return s.controller.closed(); }));
        platform::clearNoWaitThread();
    }
    EXPECT_EQ(platform::noWaitViolations(), before);
}

} // namespace
} // namespace sonavirex::app::test
