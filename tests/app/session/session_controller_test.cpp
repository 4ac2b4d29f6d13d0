// The session controller against fake ports and a fake clock: which calls it
// makes, in which order, which tips it shows and which mode it ends in.
#include "app/session/session_controller.h"
#include "session_fixture.h"

#include <functional>

#include <gtest/gtest.h>

namespace sonavirex::app::test {
namespace {

// A clean start-up with every fake succeeding must reach RealTime after one engine build, so the
// generation is 1.
TEST(SessionStartUp, ChainEndsInRealTime) {
    Session s;
    s.controller.startUp();
    s.pump();
    EXPECT_EQ(s.controller.mode(), SessionMode::RealTime);
    EXPECT_EQ(s.controller.engineGeneration(), 1u);
    // USB first, then the engine, then the camera, then the stream.
    const int init = s.j.find("device.initialise");
    const int build = s.j.find("engine.build");
    const int camera = s.j.find("camera.start");
    const int stream = s.j.find("device.startStreaming");
    ASSERT_GE(init, 0);
    EXPECT_LT(init, build);
    EXPECT_LT(build, camera);
    EXPECT_LT(camera, stream);
    // The last tip carries the FakeEngine's "desc" after the mode line, so the session description
    // is appended to the real-time tip.
    ASSERT_FALSE(s.notifier.tips.empty());
    EXPECT_EQ(s.notifier.tips.back().text, "Acoustic Camera: Real Time\ndesc");
}

TEST(SessionStartUp, WithoutArrayOpensTheBrowser) {
    Session s;
    // A failed initialise stands for no array, which should leave the session Idle, open the
    // browser once and never stream.
    s.device.initialise_ok = false;
    s.controller.startUp();
    s.pump();
    EXPECT_EQ(s.controller.mode(), SessionMode::Idle);
    EXPECT_EQ(s.j.count("browser.open"), 1);
    EXPECT_EQ(s.j.count("device.startStreaming"), 0);
}

TEST(SessionStartUp, TelemetryWaitIsBounded) {
    Session s;
    // A telemetry count of 0 never shows any telemetry, so the controller stays in its telemetry
    // wait until the bounded time runs out.
    s.device.telemetry = 0;
    s.controller.startUp();
    // The wait runs on the fake clock: still waiting at 2.25 s, given up at 2.5 s.
    s.pump(90);
    // No engine is built while the wait lasts, and the controller reports itself busy.
    EXPECT_EQ(s.j.count("engine.build"), 0);
    EXPECT_TRUE(s.controller.busy());
    // Once the wait gives up, the start-up goes on to RealTime all the same.
    EXPECT_TRUE(s.pumpUntil([&] { return s.controller.mode() == SessionMode::RealTime; }));
}

TEST(SessionStartUp, FirmwareActivitySuppressesAutoStart) {
    Session s;
    // A firmware start posted before start-up should keep the controller Idle and stop it from
    // streaming.
    s.controller.post({SessionMessage::FirmwareStarted, 0, 0});
    s.controller.startUp();
    s.pump();
    EXPECT_EQ(s.controller.mode(), SessionMode::Idle);
    EXPECT_EQ(s.j.count("device.startStreaming"), 0);
}

// The activity counts until a device connects: the array back after its
// update starts as usual.
TEST(SessionStartUp, FirmwareActivityEndsWhenADeviceConnects) {
    Session s;
    s.controller.post({SessionMessage::FirmwareStarted, 0, 0});
    s.controller.post({SessionMessage::FirmwareFinished, 0, 0});
    // Finishing the update alone is not enough; the Ready device state ends the activity, and
    // start-up then proceeds.
    s.controller.post(
        {SessionMessage::DeviceState, static_cast<int32_t>(DeviceStateCode::Ready), 0});
    s.controller.startUp();
    EXPECT_TRUE(s.pumpUntil([&] { return s.controller.mode() == SessionMode::RealTime; }));
}

struct FaultCase {
    const char* name;
    SessionEvent event;
    bool recording;
    SessionMode mode_after;
    // An empty tip means the case expects no warning tip at all.
    const char* tip; // "" : no warning tip
    int finishes;    // recorder.finish calls
    int restarts;    // device.startStreaming calls
};

TEST(SessionFaults, ReportsEndOrRestartRealTime) {
    const FaultCase cases[] = {
        {"fault flags", reportEvent(ReportCode::FaultFlags, 0x12), false, SessionMode::Idle,
         "Sonavirex controller's GUI Overflow!\nError code: 0x12", 0, 0},
        {"usb time-outs", reportEvent(ReportCode::UsbTimeouts), false, SessionMode::Idle,
         "CPU Overloaded!", 0, 0},
        {"disk full", reportEvent(ReportCode::OutOfDiskSpace), true, SessionMode::Idle,
         "Fatal Error: Out of Disk Space!", 1, 0},
        {"video fifo while recording", reportEvent(ReportCode::VideoFifoFull), true,
         SessionMode::Idle, "Fatal Error: Video FIFO is full (slow write speed)!", 1, 0},
        {"video fifo without recording", reportEvent(ReportCode::VideoFifoFull), false,
         SessionMode::RealTime, "", 0, 0},
        {"reorder overflow", reportEvent(ReportCode::ReorderOverflow), false, SessionMode::RealTime,
         "", 0, 1},
        {"reorder overflow while recording", reportEvent(ReportCode::ReorderOverflow), true,
         SessionMode::Idle, "Audio stream reordering overflow: the recording was stopped!", 1, 0},
        {"stream restarted while recording", reportEvent(ReportCode::RecordStreamBroken), true,
         SessionMode::Idle, "Audio stream restarted: the recording was stopped!", 1, 0},
        {"stream restarted without recording", reportEvent(ReportCode::RecordStreamBroken), false,
         SessionMode::RealTime, "", 0, 0},
        {"disconnect",
         {SessionMessage::DeviceState, 1002, 0},
         true,
         SessionMode::Idle,
         "Acoustic camera disconnected!",
         1,
         0},
        {"device change",
         {SessionMessage::DeviceState, 0, 0},
         false,
         SessionMode::RealTime,
         "",
         0,
         0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.startLive();
        if (c.recording) {
            s.controller.startRecording();
            ASSERT_TRUE(s.settle());
            ASSERT_TRUE(s.controller.recording());
            // Both logs are cleared after the recording starts, so the counts cover only what the
            // fault itself caused.
            s.j.calls.clear();
            s.notifier.tips.clear();
        }
        s.controller.post(c.event);
        // Two pump steps give the controller time to handle the event and any follow-up it posts.
        s.pump(2);
        EXPECT_EQ(s.controller.mode(), c.mode_after);
        // The first character is checked, so an empty string selects the no-warning branch.
        if (*c.tip != '\0') {
            EXPECT_TRUE(s.hasTip(c.tip, TipIcon::Warning));
        } else {
            for (const Tip& tip : s.notifier.tips) {
                EXPECT_NE(tip.icon, TipIcon::Warning) << tip.text;
            }
        }
        EXPECT_EQ(s.j.count("recorder.finish"), c.finishes);
        EXPECT_EQ(s.j.count("device.startStreaming"), c.restarts);
    }
}

TEST(SessionFaults, ReorderOverflowCountsErrorOne) {
    Session s;
    s.startLive();
    s.controller.post(reportEvent(ReportCode::ReorderOverflow));
    s.pump(1);
    // One reorder-overflow report raises that error counter to exactly 1.
    EXPECT_EQ(s.controller.errorCounter(ErrorCounter::ReorderOverflow), 1);
}

TEST(SessionFaults, FailedFirmwareUpdateWarns) {
    Session s;
    // A finish event whose last field is -3 should give a single warning tip whose text contains
    // "failed".
    s.controller.post({SessionMessage::FirmwareFinished, 0, -3});
    s.pump(1);
    ASSERT_EQ(s.notifier.tips.size(), 1u);
    EXPECT_EQ(s.notifier.tips[0].icon, TipIcon::Warning);
    EXPECT_NE(s.notifier.tips[0].text.find("failed"), std::string::npos);
}

TEST(SessionOverload, TextNamesEachOverload) {
    Session s;
    s.startLive();
    // With a ratio of 0.5, the expected text reads 200.00%. With a ratio of 3.0, no tip is
    // expected at all.
    s.engine.cpu_ratio = 0.5;
    s.controller.post(reportEvent(ReportCode::Overload));
    s.pump(1);
    EXPECT_TRUE(
        s.hasTip("CPU Overloaded: 200.00%!\nPlease, reduce the calculation frame rate/resolution!",
                 TipIcon::Warning));
    s.notifier.tips.clear();
    s.engine.cpu_ratio = 3.0;
    s.controller.post(reportEvent(ReportCode::Overload));
    s.pump(1);
    EXPECT_TRUE(s.notifier.tips.empty());
}

TEST(SessionRebuild, DuringRealTimeStopsRebuildsAndResumes) {
    Session s;
    s.startLive();
    // A rebuild during real time must stop the stream, destroy the engine, build a new one and
    // restart, in that order, so the generation becomes 2.
    s.controller.post(engineRequest(EngineRequestCode::Rebuild));
    s.pump(3);
    const int stop = s.j.find("device.stopStreaming");
    const int destroy = s.j.find("engine.destroy");
    const int build = s.j.find("engine.build");
    const int start = s.j.find("device.startStreaming");
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, destroy);
    EXPECT_LT(destroy, build);
    EXPECT_LT(build, start);
    EXPECT_EQ(s.controller.mode(), SessionMode::RealTime);
    EXPECT_EQ(s.controller.engineGeneration(), 2u);
}

TEST(SessionRebuild, DuringPlaybackPausesAndResumesTheReader) {
    Session s;
    // With no array, the controller stays Idle. The reader is then made to look open and playing,
    // so a rebuild has to pause and resume it around the build.
    s.device.initialise_ok = false;
    s.controller.startUp();
    s.pump();
    s.reader.open = true;
    s.reader.is_playing = true;
    s.j.calls.clear();
    s.controller.post(engineRequest(EngineRequestCode::Rebuild));
    s.pump(2);
    const int pause = s.j.find("reader.pause");
    const int build = s.j.find("engine.build");
    const int resume = s.j.find("reader.resume");
    ASSERT_GE(pause, 0);
    EXPECT_LT(pause, build);
    EXPECT_LT(build, resume);
}

TEST(SessionRebuild, StartRealTimeRebuildsFirstWhenTheArrayChanged) {
    Session s;
    s.startLive();
    s.controller.stopRealTime();
    ASSERT_TRUE(s.settle());
    // The array is changed while stopped. Because the engine reads the device at build time,
    // built_channels shows that the new 32-channel array was used.
    s.device.model = "KV32.B";
    s.device.channel_count = 32;
    s.j.calls.clear();
    s.controller.startRealTime();
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.controller.realTimeRunning());
    // The build must come before the stream starts, so no data reaches an engine built for the old
    // array.
    EXPECT_LT(s.j.find("engine.build"), s.j.find("device.startStreaming"));
    EXPECT_EQ(s.engine.built_channels, 32);
}

TEST(SessionKeys, F5WhileRunningDoesNothing) {
    // The test runs twice, once plain and once recording. In both cases F5 must make no port call
    // and leave recording unchanged.
    for (bool recording : {false, true}) {
        Session s;
        s.startLive();
        if (recording) {
            s.controller.startRecording();
            ASSERT_TRUE(s.settle());
            ASSERT_TRUE(s.controller.recording());
        }
        s.j.calls.clear();
        s.controller.keyF5();
        ASSERT_TRUE(s.settle());
        EXPECT_TRUE(s.j.calls.empty());
        EXPECT_EQ(s.controller.recording(), recording);
    }
}

TEST(SessionKeys, F6FromIdleStartsRealTimeThenRecordingAndF7StopsBoth) {
    Session s;
    s.startLive();
    s.controller.stopRealTime();
    ASSERT_TRUE(s.settle());
    s.j.calls.clear();
    s.controller.keyF6();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.controller.mode(), SessionMode::Recording);
    // From Idle, F6 must start streaming before it starts the recorder.
    EXPECT_LT(s.j.find("device.startStreaming"), s.j.find("recorder.start"));
    s.controller.keyF7();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.controller.mode(), SessionMode::Idle);
    // F7 ends both real time and recording, and the session ends Idle with the browser opened
    // once.
    EXPECT_EQ(s.j.count("browser.open"), 1);
}

TEST(SessionRecording, DoesNotStartWhenRealTimeCannot) {
    Session s;
    s.startLive();
    s.controller.stopRealTime();
    ASSERT_TRUE(s.settle());
    // A camera that cannot start keeps real time from starting, so recording must not begin and a
    // warning must be shown.
    s.camera.start_ok = false;
    s.notifier.tips.clear();
    s.controller.startRecording();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.j.count("recorder.start"), 0);
    EXPECT_FALSE(s.controller.recording());
    ASSERT_FALSE(s.notifier.tips.empty());
    EXPECT_EQ(s.notifier.tips.back().icon, TipIcon::Warning);
}

TEST(SessionRecording, FolderCheckFailureShowsItsReason) {
    Session s;
    s.startLive();
    // The check's reason text is expected verbatim in a warning tip, while real time keeps
    // running.
    s.recorder.check_result = {false, "Record Folder '/r' is Read Only!\nFree Space: 1.0GB\n"};
    s.controller.startRecording();
    ASSERT_TRUE(s.settle());
    EXPECT_FALSE(s.controller.recording());
    EXPECT_TRUE(
        s.hasTip("Record Folder '/r' is Read Only!\nFree Space: 1.0GB\n", TipIcon::Warning));
    EXPECT_EQ(s.controller.mode(), SessionMode::RealTime);
}

TEST(SessionRecording, FilesThatCannotBeMovedAreKeptAndNamed) {
    Session s;
    s.startLive();
    s.controller.startRecording();
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.controller.recording());
    // A finish result whose first field is false and which carries a recovery path should beep,
    // keep the browser closed and name that path in a warning.
    s.recorder.finish_result = {false, "P1", "/rec/~~Recovered P1", "00:05"};
    s.controller.stopRecording();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.j.count("browser.open"), 0);
    EXPECT_EQ(s.j.count("beep"), 1);
    bool named = false;
    for (const Tip& tip : s.notifier.tips) {
        named |= tip.icon == TipIcon::Warning &&
                 tip.text.find("/rec/~~Recovered P1") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

TEST(SessionLeave, ChangedProjectIsSavedBeforeItCloses) {
    struct Case {
        bool changed;
        bool answer;
        int saves;
        int questions;
    };
    for (const Case c :
         {Case{true, true, 1, 1}, Case{true, false, 0, 1}, Case{false, true, 0, 0}}) {
        Session s;
        s.startLive();
        s.controller.stopRealTime();
        ASSERT_TRUE(s.settle());
        s.reader.open = true;
        s.reader.changed = c.changed;
        s.dialogs.answer = c.answer;
        s.j.calls.clear();
        s.controller.startRealTime();
        ASSERT_TRUE(s.settle());
        ASSERT_TRUE(s.controller.realTimeRunning());
        EXPECT_EQ(s.j.count("reader.save"), c.saves);
        EXPECT_EQ(s.j.count("ask"), c.questions);
        if (c.saves > 0) {
            EXPECT_LT(s.j.find("reader.save"), s.j.find("reader.close"));
            // The question uses the reader's project name, "Old".
            EXPECT_EQ(s.dialogs.question, "Do you want to save changes in 'Old'?");
        }
    }
}

TEST(SessionClose, WhileRecordingSavesBeforeUsbShutsDown) {
    Session s;
    s.startLive();
    s.controller.startRecording();
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.controller.recording());
    s.j.calls.clear();
    s.controller.requestClose();
    // Closing while recording does not finish at once: the controller needs more pumping before it
    // reports closed.
    EXPECT_FALSE(s.controller.closed());
    ASSERT_TRUE(s.pumpUntil([&] { return s.controller.closed(); }));
    const int finish = s.j.find("recorder.finish");
    const int shutdown = s.j.find("device.shutdown");
    ASSERT_GE(finish, 0);
    // The recording must be finished before USB shuts down, or the recording would lose its data.
    EXPECT_LT(finish, shutdown);
    EXPECT_TRUE(s.hasTip(" Shutdown in progress ... ", TipIcon::Information));
    // Nothing is taken after the second pass.
    EXPECT_FALSE(s.controller.post(reportEvent(ReportCode::StartRealTime)));
}

TEST(SessionMailbox, MapReadyBurstCoalesces) {
    EventMailbox mailbox;
    int wakeups = 0;
    mailbox.setWakeup([&] { ++wakeups; });
    // Six MapReady posts in all, including the one after the overload report, collapse into the
    // first one queued. That counts 5 as coalesced and leaves two events in total.
    for (int i = 0; i < 5; ++i) {
        mailbox.post({SessionMessage::MapReady, 0, 0});
    }
    mailbox.post(reportEvent(ReportCode::Overload));
    mailbox.post({SessionMessage::MapReady, 0, 0});
    const auto events = mailbox.drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, SessionMessage::MapReady);
    EXPECT_EQ(events[1].code, 7);
    EXPECT_EQ(mailbox.coalescedMapEvents(), 5u);
    // Seven posts trigger only 2 wakeups.
    EXPECT_EQ(wakeups, 2);
    // After a drain, a new MapReady queues on its own again.
    mailbox.post({SessionMessage::MapReady, 0, 0});
    EXPECT_EQ(mailbox.drain().size(), 1u);
}

TEST(SessionFifoLoad, FollowsTheRingFill) {
    struct Case {
        uint32_t fill;
        int64_t maps;
        int load;
        int expected;
    };
    // With maps at 0, the load jumps straight to the fill; 120 is the ceiling. With maps set, it
    // moves by a step: 0 goes to 5 towards 100, 100 goes to 95 towards 0, and 10 stays at 10.
    const Case cases[] = {
        {0, 0, 50, 0},       {100, 0, 0, 100}, {500, 1, 0, 120}, // clamped
        {100, 3, 0, 5},      {0, 3, 100, 95},  {0, 3, 10, 10},   // truncating steps
        {1000, 5, 100, 101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessingThread::nextLoad(c.fill, 100, c.maps, c.load), c.expected)
            << c.fill << " " << c.maps << " " << c.load;
    }
}

} // namespace
} // namespace sonavirex::app::test

namespace sonavirex::app::test {
namespace {

TEST(SessionRecordingEnds, F6AgainLimitTooShortAndStartFailure) {
    struct Case {
        const char* what;
        // Each case ends the recording in its own way, after the shared setup started it with F6.
        std::function<void(Session&)> stop; // ends the recording somehow
        bool too_short;
        int browser_opens;
        int beeps;
    } cases[] = {
        {"F6 again", [](Session& s) { s.controller.keyF6(); }, false, 1, 0},
        {"the limit, seen by the main timer",
         [](Session& s) {
             // Only the flag is set. The two pump steps let the controller's main timer notice the
             // limit and stop the recording.
             s.recorder.limit_reached = true;
             s.pump(2);
         },
         false, 1, 0},
        {"under a second: no project, a beep", [](Session& s) { s.controller.keyF6(); }, true, 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.startLive();
        s.controller.keyF6();
        ASSERT_TRUE(s.settle());
        ASSERT_TRUE(s.controller.recording());
        // too_short is set before stopping, because the controller reads it from the finish
        // result.
        s.recorder.finish_result.too_short = c.too_short;
        s.j.calls.clear();
        c.stop(s);
        ASSERT_TRUE(s.settle());
        EXPECT_FALSE(s.controller.recording());
        EXPECT_EQ(s.j.count("recorder.finish"), 1);
        EXPECT_EQ(s.j.count("browser.open"), c.browser_opens);
        EXPECT_EQ(s.j.count("beep"), c.beeps);
    }
}

// The lost device clears its streaming flag before the disconnect arrives:
// the recording is finished (saved) all the same.
TEST(SessionRecordingEnds, DisconnectFinishesTheRecording) {
    Session s;
    s.startLive();
    s.controller.keyF6();
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.controller.recording());
    // The streaming flag is cleared by hand to mimic a device that has already gone. The recording
    // must still be finished.
    s.device.streaming = false;
    // handle is called directly, not through post, so the event is dealt with at once.
    s.controller.handle(deviceStateEvent(DeviceStateCode::Disconnected));
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.j.count("recorder.finish"), 1);
    EXPECT_FALSE(s.controller.recording());
}

} // namespace
} // namespace sonavirex::app::test
