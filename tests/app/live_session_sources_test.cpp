// The live session over the array it finds on the bus: the emulated array
// answering on the bus as a real array does runs the real-array path (no
// stand-in, labelled with its serial), its loss ends the stream without the
// emulator taking over, an array arriving beside the emulator is offered,
// and an array asked for by serial that is not there leaves real time off.

#include "app/live/array_reset.h"
#include "app/live/live_device.h"
#include "app/live/live_session.h"
#include "array/layouts/array_layouts.h"
#include "device/emulator/emulated_array.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Notifier that records every tip text; all access to the list goes through lock_, so tip() and
// the queries may run on different threads.
class TipLog final : public NotifierPort {
public:
    void tip(TipSlot, TipIcon, const std::string& text, int) override {
        std::lock_guard lock(lock_);
        tips_.push_back(text);
    }
    // Sounds, map updates, control changes and progress are ignored; only tip texts are checked.
    void beep() override {}
    void mapReady() override {}
    void controlsChanged() override {}
    void engineProgress(int) override {}
    // True when any recorded tip contains part as a substring.
    bool has(const std::string& part) const {
        std::lock_guard lock(lock_);
        for (const std::string& text : tips_) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Every tip, one per line, for failure messages.
    std::string all() const {
        std::lock_guard lock(lock_);
        std::string text;
        for (const std::string& tip : tips_) {
            text += tip + "\n";
        }
        return text;
    }

private:
    // Mutable so the const queries can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> tips_;
};

// Answers no to every question, so no dialog choice moves the session.
class NoDialogs final : public DialogsPort {
public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// Pumps the session until done() or the limit.
bool pumpUntil(LiveSession& session, const std::function<bool()>& done, int seconds = 20) {
    // done is checked before each pump, so a condition already true returns at once without
    // pumping; between pumps the loop sleeps 10 ms, and false means the deadline passed first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        session.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A 16-microphone layout, frame size 1024, a 96×54 grid and a 160×90 synthetic camera picture,
// with one fixed source at x 0.8 m, y -0.45 m; usb_bus is not set here, so unless a test sets it
// the session looks on the real bus.
LiveSessionOptions smallOptions() {
    LiveSessionOptions options;
    options.layout = array::defaultLayoutForMicCount(16);
    options.settings.baseDistance_m = 2.0f;
    options.settings.frameSize = 1024;
    options.settings.grid = {96, 54};
    options.video_width = 160;
    options.video_height = 90;
    options.scene = fixedSourceScene(*options.layout, 0.8, -0.45, 2.0);
    options.camera_request = {CameraRequest::Kind::Synthetic, {}};
    options.array_request = {};
    return options;
}

// The emulator takes the options' layout at the time of the call and is fed by their scene; the
// session keeps only bus.get(), so the returned pointer must outlive the session, which each test
// gets by declaring it before the session.
std::unique_ptr<device::EmulatedArray> pacedBus(const LiveSessionOptions& options) {
    device::EmulatorConfig config;
    config.layout = options.layout;
    config.paced = true;
    auto bus = std::make_unique<device::EmulatedArray>(config);
    bus->setSignal(std::make_shared<device::SceneSignal>(options.scene));
    return bus;
}

TEST(LiveSessionSources, ArrayOnTheBusRunsAsTheRealArrayAndItsLossIsNotCoveredUp) {
    LiveSessionOptions options = smallOptions();
    const auto bus = pacedBus(options);
    options.usb_bus = bus.get();
    TipLog tips;
    NoDialogs dialogs;
    LiveSession session(options, tips, dialogs);
    // The emulator answers on the bus like a hardware array, so it is chosen as Real, the device
    // is not flagged emulated and the label carries its serial.
    EXPECT_EQ(session.arrayChoice().source, ArrayChoice::Source::Real);
    EXPECT_FALSE(session.device().emulated());
    EXPECT_EQ(session.sourcesLabel(), "array TMV0001, synthetic camera");

    session.controller().startUp();
    // At least two maps must come before the unplug, so the stream was really running when it is
    // lost.
    ASSERT_TRUE(pumpUntil(session, [&] {
        return session.controller().realTimeRunning() && session.engineHost().lastPeak().frame >= 2;
    }));
    EXPECT_NE(
        session.controller().sessionDescription().find("Sources: array TMV0001, synthetic camera"),
        std::string::npos)
        << session.controller().sessionDescription();

    // Unplugging device 0 must end real time with the disconnection tip, and the session must not
    // fall back to the emulator.
    bus->unplug(0);
    ASSERT_TRUE(pumpUntil(session, [&] {
        return tips.has("Acoustic camera disconnected!") && !session.controller().busy();
    })) << tips.all();
    EXPECT_FALSE(session.controller().realTimeRunning());
    EXPECT_FALSE(session.device().emulated()) << "no emulator behind a lost array";

    // Plugged in again: reconnected once the bus is quiet, and real time
    // maps again on the same array.
    const auto plugged = std::chrono::steady_clock::now();
    bus->replug(0);
    // Reconnection gets 60 s instead of the default 20.
    ASSERT_TRUE(pumpUntil(
        session,
        [&] {
            return session.device().manager().allThreadsRunning() &&
                   session.controller().realTimeAvailable() && !session.controller().busy();
        },
        60));
    // The times from the plug to reconnection and to the first new map are printed only, not
    // checked.
    const auto reconnected = std::chrono::steady_clock::now();
    // The frame of the last map before the restart; a new map is one whose frame is non-zero and
    // differs from it.
    const uint64_t maps_before = session.engineHost().lastPeak().frame;
    session.controller().startRealTime();
    ASSERT_TRUE(pumpUntil(session, [&] {
        const MapPeak peak = session.engineHost().lastPeak();
        return session.controller().realTimeRunning() && peak.frame != 0 &&
               peak.frame != maps_before;
    }));
    const auto mapped = std::chrono::steady_clock::now();
    using Ms = std::chrono::duration<double, std::milli>;
    std::printf("re-attached array: reconnected %.0f ms after the plug, first map %.0f ms after "
                "the plug\n",
                Ms(reconnected - plugged).count(), Ms(mapped - plugged).count());
    EXPECT_FALSE(session.device().emulated());
    EXPECT_TRUE(session.closeAndWait());
}

// Device 0 is unplugged before the session starts, so the session begins on the emulator; plugging
// it back must only raise the offer tip, keeping the emulator and the running stream.
TEST(LiveSessionSources, ArrayArrivingBesideTheEmulatorIsOfferedNotSwappedIn) {
    LiveSessionOptions options = smallOptions();
    const auto bus = pacedBus(options);
    bus->unplug(0);
    options.usb_bus = bus.get();
    TipLog tips;
    NoDialogs dialogs;
    LiveSession session(options, tips, dialogs);
    ASSERT_TRUE(session.device().emulated());
    EXPECT_EQ(session.sourcesLabel(), "emulated array, synthetic camera");
    session.controller().startUp();
    ASSERT_TRUE(pumpUntil(session, [&] { return session.controller().realTimeRunning(); }));
    EXPECT_NE(
        session.controller().sessionDescription().find("Sources: emulated array, synthetic camera"),
        std::string::npos);

    bus->replug(0);
    ASSERT_TRUE(pumpUntil(session, [&] { return tips.has(arrayOfferText()); }));
    EXPECT_TRUE(session.device().emulated());
    EXPECT_TRUE(session.controller().realTimeRunning()) << "the running session goes on";
    EXPECT_TRUE(session.closeAndWait());
}

TEST(LiveSessionSources, ArrayAskedForBySerialThatIsMissingLeavesRealTimeOff) {
    LiveSessionOptions options = smallOptions();
    const auto bus = pacedBus(options);
    options.usb_bus = bus.get();
    options.array_request = {ArrayRequest::Kind::Serial, "SX64R#0042"};
    TipLog tips;
    NoDialogs dialogs;
    LiveSession session(options, tips, dialogs);
    // Asked for by serial, a missing array gives no choice at all, and the emulator does not stand
    // in.
    EXPECT_EQ(session.arrayChoice().source, ArrayChoice::Source::None);
    EXPECT_FALSE(session.device().emulated());
    session.controller().startUp();
    // Start-up must settle with a tip naming the missing serial.
    ASSERT_TRUE(pumpUntil(
        session, [&] { return !session.controller().busy() && tips.has("SX64R#0042 not found"); }));
    EXPECT_FALSE(session.controller().realTimeRunning());
    EXPECT_FALSE(session.controller().realTimeAvailable());
    EXPECT_TRUE(session.closeAndWait());
}

TEST(LiveSessionSources, LibusbWithoutAnArrayGivesTheEmulatedArrayWithoutAWord) {
    // The machines the tests run on have no array (often no USB bus at all):
    // a normal case, not an error.
    LiveSessionOptions options = smallOptions();
    options.array_request = {}; // auto, on the real bus
    TipLog tips;
    NoDialogs dialogs;
    LiveSession session(options, tips, dialogs);
    // With no array on the real bus the emulator stands in, with an empty reason.
    EXPECT_TRUE(session.device().emulated());
    EXPECT_EQ(session.arrayChoice().reason, "");
    EXPECT_EQ(session.sourcesLabel(), "emulated array, synthetic camera");
    session.controller().startUp();
    ASSERT_TRUE(pumpUntil(session, [&] { return session.controller().realTimeRunning(); }));
    // None of these tip texts about arrays may appear.
    EXPECT_FALSE(tips.has("stands in") || tips.has("plugged in") || tips.has("cannot be opened"))
        << "no tip about arrays: " << tips.all();
    EXPECT_TRUE(session.closeAndWait());
}

TEST(LiveSessionSources, TheArraysRecordPutsTheMicrophonesWhereItSays) {
    // The host takes the 32-microphone array for KV32.C; the array's own
    // record says KV32.B (same channels, other positions).
    LiveSessionOptions options = smallOptions();
    // Both layouts come by array id; the emulator is built on the first and the session starts on
    // the second.
    const array::ArrayLayout& said = *array::layoutForArrayId(17283902);
    const array::ArrayLayout& assumed = *array::layoutForArrayId(17283903);
    options.layout = &said;
    options.scene = fixedSourceScene(said, 0.8, -0.45, 2.0);
    // The bus is built while options.layout is still said, so the emulator and its record carry
    // that geometry; only afterwards is the session given the assumed layout.
    const auto bus = pacedBus(options);
    options.layout = &assumed;
    options.usb_bus = bus.get();
    TipLog tips;
    NoDialogs dialogs;
    LiveSession session(options, tips, dialogs);
    // Before start-up the device holds the assumed layout, not the record's.
    ASSERT_EQ(session.device().layout().micArrayId, assumed.micArrayId);
    session.controller().startUp();
    // Waits for exactly one geometry change, real time running, the controller idle and at least
    // two maps.
    ASSERT_TRUE(pumpUntil(session, [&] {
        return session.geometryChanges() == 1 && session.controller().realTimeRunning() &&
               !session.controller().busy() && session.engineHost().lastPeak().frame >= 2;
    }));
    EXPECT_EQ(session.recordsApplied(), 1);
    // The positions the engine uses must match the record's layout within 1e-6 in x and in y.
    const std::vector<array::MicPosition> used = session.engineHost().positions();
    const std::vector<array::MicPosition> want = said.positions();
    ASSERT_EQ(used.size(), want.size());
    for (size_t i = 0; i < used.size(); ++i) {
        EXPECT_NEAR(used[i].x, want[i].x, 1e-6) << i;
        EXPECT_NEAR(used[i].y, want[i].y, 1e-6) << i;
    }
    // The map is right with the record's geometry: the source at
    // x = 0.8 m, y = -0.45 m lies a quarter in from the left and the top.
    const MapPeak peak = session.engineHost().lastPeak();
    // The peak must lie within 0.1 m of where the scene put the source.
    EXPECT_NEAR(peak.x_m, 0.8, 0.1);
    EXPECT_NEAR(peak.y_m, -0.45, 0.1);
    EXPECT_TRUE(session.closeAndWait());
}

TEST(LiveSessionSources, ARecordServedOutOfOrderOrDamagedStillRebuildsOnceForIt) {
    // The record's chunks come shuffled, one twice, or with a wrong
    // checksum (refused, then asked for again): each time the record is
    // applied once and the engine is rebuilt with its geometry.
    struct Case {
        const char* name;
        device::RecordFaultKind fault;
        bool refused_first;
    };
    // Only the wrong checksum is expected to make the parser reject a record first; shuffled and
    // duplicated chunks are expected to be taken as they come.
    const Case cases[] = {
        {"shuffled chunks", device::RecordFaultKind::Shuffle, false},
        {"a chunk twice", device::RecordFaultKind::Duplicate, false},
        {"a wrong checksum", device::RecordFaultKind::BadChecksum, true},
    };
    const array::ArrayLayout& said = *array::layoutForArrayId(17283902);
    const array::ArrayLayout& assumed = *array::layoutForArrayId(17283903);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSessionOptions options = smallOptions();
        options.layout = &said;
        options.scene = fixedSourceScene(said, 0.8, -0.45, 2.0);
        const auto bus = pacedBus(options);
        // The fault is set on the bus before the session is built and started.
        bus->injectRecordFault(c.fault);
        options.layout = &assumed;
        options.usb_bus = bus.get();
        TipLog tips;
        NoDialogs dialogs;
        LiveSession session(options, tips, dialogs);
        session.controller().startUp();
        ASSERT_TRUE(pumpUntil(session, [&] {
            return session.geometryChanges() == 1 && session.controller().realTimeRunning() &&
                   !session.controller().busy() && session.engineHost().lastPeak().frame >= 2;
        }));
        EXPECT_EQ(session.recordsApplied(), 1);
        // Rejected records may be counted only in the checksum case, as refused_first says.
        EXPECT_EQ(session.device().manager().parser().rejectedRecords() > 0, c.refused_first);
        const std::vector<array::MicPosition> used = session.engineHost().positions();
        const std::vector<array::MicPosition> want = said.positions();
        ASSERT_EQ(used.size(), want.size());
        for (size_t i = 0; i < used.size(); ++i) {
            EXPECT_NEAR(used[i].x, want[i].x, 1e-6) << i;
            EXPECT_NEAR(used[i].y, want[i].y, 1e-6) << i;
        }
        EXPECT_NEAR(session.engineHost().lastPeak().x_m, 0.8, 0.1);
        EXPECT_TRUE(session.closeAndWait());
    }
}

TEST(LiveSessionSources, ResetReachesEveryArrayDevice) {
    device::EmulatorConfig config;
    // With a 48-microphone layout the emulator presents three devices, #0 to #2, and each answers
    // OK to the reset.
    config.layout = array::defaultLayoutForMicCount(48);
    device::EmulatedArray bus(config);
    const ArrayResetResult all = resetArrays(bus);
    EXPECT_EQ(all.devices, 3);
    EXPECT_TRUE(all.ok());
    EXPECT_EQ(all.lines, (std::vector<std::string>{"RESET TMV0001#0: OK\n", "RESET TMV0001#1: OK\n",
                                                   "RESET TMV0001#2: OK\n"}));
    device::EmulatedArray none(config);
    // With all three unplugged nothing is reset, and ok() must then be false.
    for (int k = 0; k < 3; ++k) {
        none.unplug(k);
    }
    EXPECT_FALSE(resetArrays(none).ok()) << "nothing reset is no success";
}

} // namespace
} // namespace sonavirex::app
