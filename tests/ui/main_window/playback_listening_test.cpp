// Hearing a recorded project at the listening point, in the real window
// (offscreen) over a private sound server: two recorded sources play
// different tones; a left click on one of them and Play send the record's
// beam there to the listening output, and the output's monitor carries
// more of the clicked source's tone than of the other's, for either
// source. Paused, the output falls silent.
#include "audio/capture/pcm_capture.h"
#include "audio/pulse/pulse_source.h"
#include "platform/no_wait_thread.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/listening_panel.h"
#include "ui/playback_map_interaction.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QTest>
#include <QToolButton>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

constexpr double kLeftTone_hz = 2000.0;
constexpr double kRightTone_hz = 3100.0;

sonavirex::test::ScenePoint tone(double x_m, double y_m, double frequency_hz) {
    sonavirex::test::ScenePoint point{x_m, y_m, 2.0, 0.25, 7};
    point.kind = array::TestSignalKind::Tone;
    point.frequency_hz = frequency_hz;
    return point;
}

const sonavirex::test::ScenePoint kLeft = tone(0.55, 0.0, kLeftTone_hz);
const sonavirex::test::ScenePoint kRight = tone(-0.55, 0.0, kRightTone_hz);

// The power of one frequency in a block (Goertzel).
double tonePower(const std::vector<int32_t>& samples, double frequency_hz, int rate_hz) {
    const double w = 2.0 * std::numbers::pi * frequency_hz / rate_hz;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const int32_t sample : samples) {
        const double s0 = double(sample) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

class PlaybackListening : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        std::string why;
        ASSERT_TRUE(server_.start(why)) << why;
        sonavirex::test::ProjectSpec spec;
        spec.seconds = 6.0;
        spec.frameSize = 1024;
        spec.sources = {kLeft, kRight};
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "Tones", spec);
        ASSERT_FALSE(project_.empty());
        app::LiveSessionOptions options = test::knownSourceOptions();
        options.play_device = "listen";
        window_ = std::make_unique<TFormHalcyra>(options);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(waitFor([&] { return window_->listeningPanel().devicesListed(); }));
        waits_before_ = platform::noWaitViolations();
        window_->openProject(project_);
        ASSERT_TRUE(waitFor([&] { return paused(); }));
        // The speaker on (the button up).
        QTest::mouseClick(&window_->listeningPanel().speakerButton(), Qt::LeftButton);
        ASSERT_FALSE(window_->listeningPanel().speakerButton().isChecked());
        ASSERT_TRUE(capture_.start("listen.monitor", kRate));
    }
    void TearDown() override {
        if (window_) {
            EXPECT_EQ(platform::noWaitViolations(), waits_before_)
                << "playing and pausing must not wait on the window's thread";
            window_.reset();
        }
        capture_.stopWithin();
    }

    TPlaybackPanel& panel() { return window_->playback(); }
    bool paused() {
        return window_->projectMenu().pending() == 0 &&
               panel().transport().state() == app::PlaybackState::Paused &&
               panel().player().mapCount() > 0 && panel().player().idle();
    }
    QToolButton& playButton() { return *panel().findChild<QToolButton*>("PlaybackPlayPause"); }
    // What the monitor recorded from now on, count samples of it.
    std::vector<int32_t> record(int count) {
        std::vector<int32_t> drop(size_t(captured_.available()));
        captured_.read(drop.data(), int(drop.size()));
        std::vector<int32_t> out;
        waitFor([&] {
            std::vector<int32_t> part(size_t(captured_.available()));
            part.resize(size_t(captured_.read(part.data(), int(part.size()))));
            out.insert(out.end(), part.begin(), part.end());
            return int(out.size()) >= count;
        });
        return out;
    }
    // Clicks a source from the start of the record and plays; the tones'
    // powers on the output while it plays.
    void listenTo(const sonavirex::test::ScenePoint& source, double& clicked, double& other,
                  double other_hz) {
        TPlaybackMapView& view = panel().mapView();
        const QPoint at = panel().mapInteraction().viewPixelOf(source.x_m, source.y_m);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        app::SoundListening& listening = window_->session().listening();
        QTest::mouseClick(&playButton(), Qt::LeftButton);
        ASSERT_EQ(panel().transport().state(), app::PlaybackState::Playing);
        ASSERT_TRUE(waitFor([&] { return listening.playing(); }));
        record(kRate / 4); // the output settles
        const std::vector<int32_t> heard = record(kRate / 2);
        ASSERT_GE(int(heard.size()), kRate / 2);
        clicked = tonePower(heard, source.frequency_hz, kRate);
        other = tonePower(heard, other_hz, kRate);
        QTest::mouseClick(&playButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return paused(); }));
    }

    static constexpr int kRate = 48000;
    sonavirex::test::PrivateSoundServer server_;
    sonavirex::test::TempFolder folder_;
    std::string project_;
    std::unique_ptr<TFormHalcyra> window_;
    uint64_t waits_before_ = 0;
    audio::PulseClient client_{"Sonavirex tests"};
    audio::PulseSource source_{client_};
    audio::PcmRing captured_;
    audio::PcmCapture capture_{"monitor", source_, captured_};
};

TEST_F(PlaybackListening, TheClickedSourcesToneIsHeardWhilePlayingAndSilencePaused) {
    double left = 0.0;
    double right_in_left = 0.0;
    listenTo(kLeft, left, right_in_left, kRightTone_hz);
    EXPECT_GT(left, 4.0 * right_in_left) << left << " vs " << right_in_left;

    double right = 0.0;
    double left_in_right = 0.0;
    listenTo(kRight, right, left_in_right, kLeftTone_hz);
    EXPECT_GT(right, 4.0 * left_in_right) << right << " vs " << left_in_right;

    // Paused: the listening output stops and the monitor falls silent.
    app::SoundListening& listening = window_->session().listening();
    EXPECT_TRUE(waitFor([&] { return !listening.playing(); }));
    EXPECT_TRUE(waitFor([&] { return capture_.level() == 0; })) << capture_.level();
}

} // namespace
} // namespace sonavirex::ui
