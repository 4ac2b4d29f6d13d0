// The window's listening controls over a private sound server: the device
// list shows descriptions and keeps the stored unique name (the default when
// that name is gone), the speaker plays the beam on the chosen output, the
// gain and volume reach the engine and the server, the microphone button
// captures and the level meter moves, and none of it waits on the window's
// thread. Without a server the list says so, a tip tells why, and the map
// goes on.

#include "audio/capture/pcm_capture.h"
#include "audio/output/listening_player.h"
#include "audio/pulse/pulse_source.h"
#include "platform/no_wait_thread.h"
#include "support/private_sound_server.h"
#include "ui/listening_panel.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

// A tone at the centre of the picture, where the speaker listens.
app::LiveSessionOptions centreToneOptions(const std::string& play_device) {
    // Starts from the known-source options and changes only the scene and the stored play device.
    // The single tone sits at x = y = 0, 2 m out, at the same level as the live source.
    app::LiveSessionOptions options = test::knownSourceOptions();
    device::SceneSource source;
    source.signal.kind = array::TestSignalKind::Tone;
    source.signal.frequency_hz = 1000.0;
    source.signal.level = app::kLiveSourceLevel;
    source.path.start = array::Position3{0.0, 0.0, 2.0};
    // The scene is rebuilt for the session's array layout from this one-source list, so the known
    // source is replaced, not joined.
    options.scene = app::sourcesScene(*options.layout, {source});
    // The stored unique name is passed as it is. The cases below show that an empty or vanished
    // name is shown as "listen" while the stored value stays unchanged.
    options.play_device = play_device;
    return options;
}

// Each test gets its own sound server from SetUp. The window is built only in open(), so a test
// can choose the stored device first, and a test that never opens one skips the wait check.
class ListeningWindow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        std::string why;
        // Without a running server every check here would be meaningless, so SetUp stops the test
        // and prints the server's reason.
        ASSERT_TRUE(server_.start(why)) << why;
        // The violation counter is process-wide. The baseline taken here means TearDown counts
        // only waits that happened since this test began.
        waits_before_ = platform::noWaitViolations();
    }
    void open(const std::string& play_device) {
        window_ = std::make_unique<TFormHalcyra>(centreToneOptions(play_device));
        window_->show();
        // The session starts only after the window is exposed, so the maps and the device list are
        // produced by a shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        // Three maps mean the engine is running before any listening control is touched.
        ASSERT_TRUE(waitFor([&] { return test::mapsArrived(*window_, 3); }));
        // The device list fills in after the session starts, so a test must wait for it before
        // reading the combo box.
        ASSERT_TRUE(waitFor([&] { return window_->listeningPanel().devicesListed(); }));
    }
    // Tests call this themselves before the framework does. The reset leaves window_ null, so the
    // later call does nothing and the wait check runs once per opened window.
    void TearDown() override {
        if (window_) {
            // The check runs before the window is destroyed, so waits caused by tearing the window
            // down are not counted.
            EXPECT_EQ(platform::noWaitViolations(), waits_before_)
                << "the sound controls must not wait on the window's thread";
            window_.reset();
        }
    }
    TListeningPanel& panel() { return window_->listeningPanel(); }
    // Returns the item data, which holds the servers' unique names, not the descriptions shown as
    // item text.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (int i = 0; i < panel().deviceBox().count(); ++i) {
            names.push_back(panel().deviceBox().itemData(i).toString().toStdString());
        }
        return names;
    }

    // Members are destroyed in reverse order, so window_ goes before the server it talks to.
    sonavirex::test::PrivateSoundServer server_;
    uint64_t waits_before_ = 0;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(ListeningWindow, DeviceListKeepsTheStoredNameOrFallsBackToTheDefault) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    // A name the server has is shown as itself. Both a vanished name and an empty one select
    // "listen".
    const Case cases[] = {{"micfeed", "micfeed"}, {"unplugged-usb", "listen"}, {"", "listen"}};
    for (const Case& c : cases) {
        // Each case opens a new window. The TearDown at the end of the loop body closes it, so the
        // next open starts with a fresh list.
        open(c.stored);
        const std::vector<std::string> names = shownNames();
        EXPECT_NE(std::find(names.begin(), names.end(), "listen"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "micfeed"), names.end());
        // The current entry's data is the unique name, for example "micfeed" for the first case.
        EXPECT_EQ(panel().deviceBox().currentData().toString().toStdString(), c.shown) << c.stored;
        EXPECT_NE(panel().deviceBox().currentText().toStdString(), c.shown)
            << "the description is shown, not the unique name";
        // Even for "unplugged-usb", which is shown as "listen", the panel still reports the stored
        // name.
        EXPECT_EQ(panel().playDevice(), c.stored) << "the stored choice is kept until the user "
                                                     "picks another";
        TearDown();
    }
}

TEST_F(ListeningWindow, SpeakerPlaysTheBeamOnTheChosenOutput) {
    open("");
    // The user picks the second output; the choice is what the settings keep.
    const int micfeed = panel().deviceBox().findData(QString("micfeed"));
    ASSERT_GE(micfeed, 0);
    panel().deviceBox().setCurrentIndex(micfeed);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand to act as the user.
    Q_EMIT panel().deviceBox().activated(micfeed);
    EXPECT_EQ(panel().playDevice(), "micfeed");

    audio::PulseClient client("Sonavirex tests");
    audio::PulseSource source(client);
    audio::PcmRing captured;
    // Records the monitor of the chosen output at 48 kHz. Anything the speaker plays on "micfeed"
    // shows up in this capture's level.
    audio::PcmCapture capture("monitor", source, captured);
    ASSERT_TRUE(capture.start("micfeed.monitor", 48000));

    ASSERT_TRUE(panel().speakerButton().isChecked()) << "down = off at the start";
    QTest::mouseClick(&panel().speakerButton(), Qt::LeftButton);
    EXPECT_FALSE(panel().speakerButton().isChecked());
    app::SoundListening& listening = window_->session().listening();
    // The output opens off the window's thread, so the test polls until the listening side reports
    // the device it opened.
    ASSERT_TRUE(waitFor([&] { return listening.openedDevice() == "micfeed"; }));
    EXPECT_EQ(listening.rate(), 48000);
    // A level above 5 counts as the tone being heard. The last level is printed if it never gets
    // there.
    ASSERT_TRUE(waitFor([&] { return capture.level() > 5; }))
        << "the beam at the tone must be heard; level " << capture.level();

    QTest::mouseClick(&panel().speakerButton(), Qt::LeftButton);
    EXPECT_TRUE(panel().speakerButton().isChecked());
    // Turning the speaker off stops playback first; only then is the monitor expected to fall to
    // exactly 0.
    EXPECT_TRUE(waitFor([&] { return !listening.playing(); }));
    EXPECT_TRUE(waitFor([&] { return capture.level() == 0; }))
        << "speaker off: silence; level " << capture.level();
    TearDown(); // the window's checks, before this thread waits for its own capture
    // Runs after the window's checks, so waiting for this capture to stop is not counted against
    // the window's thread.
    capture.stopWithin();
}

TEST_F(ListeningWindow, GainAndVolumeReachTheEngineAndTheServer) {
    open("listen");
    struct GainCase {
        int position;
        double gain;
    };
    // The bar position is the gain times 100: 250 gives 2.5, and the range ends are 0 and 1000 for
    // gains 0 and 10.
    for (const GainCase& c :
         {GainCase{1000, 10.0}, GainCase{0, 0.0}, GainCase{100, 1.0}, GainCase{250, 2.5}}) {
        panel().gainBar().setValue(c.position);
        EXPECT_DOUBLE_EQ(panel().speakerGain(), c.gain);
        // The gain reaches the engine's listening plan right away, as a float, with no wait.
        EXPECT_FLOAT_EQ(window_->session().engineHost().listeningPlan().speaker_gain,
                        float(c.gain));
    }
    // Server jobs finish off the window's thread. Each later wait counts completed jobs from this
    // baseline.
    const int before = panel().jobsDone();
    // 32768 is about half of 65535, the value used below for full volume, so the server is
    // expected to report 50%.
    panel().volumeBar().setValue(32768);
    ASSERT_TRUE(waitFor([&] { return panel().jobsDone() > before; }));
    EXPECT_NE(server_.pactl("get-sink-volume listen").find("50%"), std::string::npos);
    QTest::mouseClick(&panel().muteButton(), Qt::LeftButton);
    // The second finished job is the mute, after the volume job.
    ASSERT_TRUE(waitFor([&] { return panel().jobsDone() > before + 1; }));
    EXPECT_NE(server_.pactl("get-sink-mute listen").find("yes"), std::string::npos);
    QTest::mouseClick(&panel().muteButton(), Qt::LeftButton);
    panel().volumeBar().setValue(65535);
    // More than before + 3 means four jobs have finished: volume, mute, unmute and full volume.
    // Only then is the mute state read back.
    ASSERT_TRUE(waitFor([&] { return panel().jobsDone() > before + 3; }));
    EXPECT_NE(server_.pactl("get-sink-mute listen").find("no"), std::string::npos);
}

TEST_F(ListeningWindow, MicrophoneButtonCapturesAndTheMeterMoves) {
    open("");
    // The server's default input is the monitor of the default output.
    QTest::mouseClick(&panel().micButton(), Qt::LeftButton);
    // The button shows checked only once capture has actually started, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return panel().micButton().isChecked(); }));
    // With the speaker on, the tone plays on the default output, whose monitor the microphone
    // records, so the meter has something to show.
    QTest::mouseClick(&panel().speakerButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return panel().micLevel().value() > 5; }))
        << "level " << panel().micLevel().value();
    QTest::mouseClick(&panel().micButton(), Qt::LeftButton);
    // Turning capture off must both release the button and bring the meter back to 0.
    EXPECT_TRUE(waitFor(
        [&] { return !panel().micButton().isChecked() && panel().micLevel().value() == 0; }));
}

TEST(ListeningWindowNoServer, SaysSoAndTheMapGoesOn) {
    application();
    ::setenv("PULSE_SERVER", "unix:/nonexistent/sound-server", 1);
    const uint64_t waits_before = platform::noWaitViolations();
    auto window = std::make_unique<TFormHalcyra>(centreToneOptions(""));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    TListeningPanel& panel = window->listeningPanel();
    ASSERT_TRUE(waitFor([&] { return panel.devicesListed(); }));
    // With no server, the list holds only this message in place of devices.
    EXPECT_EQ(panel.deviceBox().currentText(), QString("no sound devices"));
    QTest::mouseClick(&panel.speakerButton(), Qt::LeftButton);
    // Even after the speaker is clicked with no server, ten maps must still arrive.
    ASSERT_TRUE(waitFor([&] { return test::mapsArrived(*window, 10); })) << "the map goes on";
    bool tip_shown = false;
    // The tip can appear after the maps do. Every tip label is scanned on each poll, and tip_shown
    // stays true once found.
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* label : window->findChildren<QLabel*>("TipText")) {
            tip_shown = tip_shown || label->text().contains("No sound server");
        }
        return tip_shown;
    }));
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    // The window is destroyed before the variable is removed on the next line, so everything the
    // window ran saw the unreachable server.
    window.reset();
    ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace sonavirex::ui
