// Playing a recorded project in the real main window (offscreen): the project
// is opened through the window, its map shows the recorded source in its grid
// cell, it plays at x 1/2 with the counter, the bar and the map moving, and it
// pauses, seeks by a click on the bar, steps with the keys, re-computes the
// map for new acoustic settings while paused, runs to the end, and closes;
// the window's thread never waits on the way.

#include "engine/core/acoustic_engine.h"
#include "platform/no_wait_thread.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/form_track_bar_play.h"
#include "ui/map_view.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "ui/render_controls.h"
#include "video/common/frame_index_pattern.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

// Source 0.8 m right and 0.45 m up at 2 m: with the window's grid 96x54 over
// 1.6 m x 0.9 m half fields it lies a quarter from the left and the top.
sonavirex::test::ProjectSpec knownSceneProject() {
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 2.0;
    spec.frameSize = 1024;
    spec.sources = {{0.8, -0.45, 2.0, 0.3, 7}};
    return spec;
}

bool peakNear(const app::PlaybackPeak& peak, double fx, double fy) {
    if (peak.width == 0) {
        return false;
    }
    return std::abs(peak.column - fx * (peak.width - 1)) <= 0.06 * peak.width &&
           std::abs(peak.row - fy * (peak.height - 1)) <= 0.08 * peak.height;
}

class PlaybackWindow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        waits_before_ = platform::noWaitViolations();
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "Scene", knownSceneProject());
        ASSERT_FALSE(project_.empty());
        // The same scene filmed by the pattern camera (written before the
        // window marks this thread: the encoder waits for its threads).
        sonavirex::test::ProjectSpec filmed = knownSceneProject();
        filmed.videoRate = kFilmedRate;
        filmed_ = sonavirex::test::writeSceneProject(folder_.path(), "Filmed", filmed);
        ASSERT_FALSE(filmed_.empty());
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            window_->close();
            waitFor([&] { return !window_->isVisible(); });
            EXPECT_EQ(platform::noWaitViolations(), waits_before_);
        }
        window_.reset();
    }

    TPlaybackPanel& panel() { return window_->playback(); }
    app::PlaybackPlayer& player() { return panel().player(); }
    app::PlaybackState state() { return panel().transport().state(); }
    // The worker caught up and the panel showed what it did.
    bool settled() {
        if (!player().idle() || panel().transport().stepPending()) {
            return false;
        }
        QTest::qWait(3 * TPlaybackPanel::kPollMs); // the panel's poll shows it
        return player().idle();
    }
    bool openAndWait() {
        window_->openProject(project_);
        // The files are read on the menu's worker first.
        return waitFor([&] {
            return window_->projectMenu().pending() == 0 && state() == app::PlaybackState::Paused &&
                   player().mapCount() > 0 && player().idle();
        });
    }

    sonavirex::test::TempFolder folder_;
    static constexpr int kFilmedRate = 25;
    std::string project_;
    std::string filmed_;
    std::unique_ptr<TFormHalcyra> window_;
    uint64_t waits_before_ = 0;
};

TEST_F(PlaybackWindow, OpensPlaysAtHalfSpeedPausesSeeksStepsAndCloses) {
    ASSERT_TRUE(openAndWait());
    EXPECT_TRUE(panel().isVisible());
    EXPECT_FALSE(window_->mapView().isVisible()) << "the record's map takes the live map's place";
    const double duration = player().duration_s();
    EXPECT_NEAR(duration, 2.0, 0.05);
    EXPECT_DOUBLE_EQ(panel().bar().duration(), duration);
    EXPECT_TRUE(peakNear(player().lastPeak(), 0.25, 0.25))
        << player().lastPeak().column << "," << player().lastPeak().row;
    ASSERT_TRUE(waitFor([&] { return !panel().mapView().composed().isNull(); }));

    // x 1/2 from the time-scale box, then Play.
    QComboBox& scale = panel().timeScaleBox();
    const int half = scale.findText("x 1/2");
    ASSERT_GE(half, 0);
    scale.setCurrentIndex(half);
    Q_EMIT scale.activated(half);
    EXPECT_DOUBLE_EQ(panel().transport().timeScale(), 2.0);
    const uint64_t maps_before_play = player().mapCount();
    const QString counter_before = panel().counter().text();
    auto* play = panel().findChild<QToolButton*>("PlaybackPlayPause");
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(state(), app::PlaybackState::Playing);
    EXPECT_EQ(play->text(), "Pause");
    ASSERT_TRUE(waitFor([&] {
        return player().mapCount() >= maps_before_play + 5 && player().audioPosition_s() > 0.3 &&
               panel().bar().position() > 0;
    }));
    EXPECT_NE(panel().counter().text(), counter_before);
    EXPECT_TRUE(peakNear(player().lastPeak(), 0.25, 0.25));

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(state(), app::PlaybackState::Paused);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    const uint64_t maps_paused = player().mapCount();
    const double paused_at = player().audioPosition_s();
    EXPECT_LT(paused_at, duration);
    QTest::qWait(200);
    EXPECT_EQ(player().mapCount(), maps_paused) << "no maps while paused";

    // A click at three quarters of the bar: the map there.
    TFormTrackBarPlay& bar = panel().bar();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() * 3 / 4, bar.height() / 2));
    ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps_paused && settled(); }));
    const double hop = player().hop_s();
    ASSERT_GT(hop, 0.0);
    const double seek_to = app::secondsOfPositionUnits(bar.position(), duration);
    EXPECT_NEAR(seek_to, 0.75 * duration, duration / bar.width() + 1e-9);
    EXPECT_NEAR(player().audioPosition_s(), seek_to, hop);
    EXPECT_EQ(state(), app::PlaybackState::Paused);

    // Right: one hop on; Left: one hop back.
    struct KeyStep {
        Qt::Key key;
        double direction;
    };
    for (const KeyStep& step :
         {KeyStep{Qt::Key_Right, +1}, KeyStep{Qt::Key_Right, +1}, KeyStep{Qt::Key_Left, -1}}) {
        const double before = player().audioPosition_s();
        const uint64_t maps = player().mapCount();
        QTest::keyClick(window_.get(), step.key);
        ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && settled(); }));
        EXPECT_NEAR(player().audioPosition_s() - before, step.direction * hop, 1.5 / 48000.0)
            << "key " << step.key;
    }

    // F3 starts the counter here; F4 hides it.
    QTest::keyClick(window_.get(), Qt::Key_F3);
    EXPECT_TRUE(panel().counter().text().endsWith("0.00 s"))
        << panel().counter().text().toStdString();
    QTest::keyClick(window_.get(), Qt::Key_F4);
    EXPECT_FALSE(panel().counter().text().endsWith(" s")) << panel().counter().text().toStdString();

    // Other acoustic settings while paused: the map at the same place again.
    const double here = player().audioPosition_s();
    const uint64_t maps = player().mapCount();
    engine::EngineSettings coarse = test::knownSourceOptions().settings;
    coarse.grid = {160, 90};
    panel().changeSettings(coarse);
    ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && settled(); }));
    EXPECT_EQ(player().lastPeak().width, 160);
    EXPECT_NEAR(player().audioPosition_s(), here, 1.5 / 48000.0);
    EXPECT_TRUE(peakNear(player().lastPeak(), 0.25, 0.25));

    // At x 1.0* to the end: the transport pauses itself at the duration.
    scale.setCurrentIndex(0);
    Q_EMIT scale.activated(0);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return state() == app::PlaybackState::Paused && settled(); }));
    EXPECT_DOUBLE_EQ(player().audioPosition_s(), duration);
    EXPECT_EQ(bar.position(), app::kPositionUnits);
    EXPECT_EQ(play->text(), "Play");
}

// The bar's level curve comes from the project's ".SXM"; a missing or broken
// one is rebuilt from the audio first, a good one is read as it is.
TEST_F(PlaybackWindow, LevelCurveIsReadOrRebuiltFromTheAudio) {
    namespace fs = std::filesystem;
    const fs::path levels = fs::path(project_).replace_extension(".SXM");
    struct Case {
        const char* name;
        const char* content; // null: no file; "": keep what is there
        bool rebuilt;
    };
    const Case cases[] = {
        {"missing", nullptr, true},
        {"kept", "", false},
        {"broken", "not a level track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content == nullptr) {
            fs::remove(levels);
        } else if (*c.content != 0) {
            std::ofstream(levels, std::ios::binary) << c.content;
        }
        const auto stamp =
            fs::exists(levels) ? fs::last_write_time(levels) : fs::file_time_type::min();
        ASSERT_TRUE(openAndWait());
        EXPECT_TRUE(panel().bar().hasCurve());
        ASSERT_TRUE(fs::exists(levels));
        EXPECT_EQ(fs::last_write_time(levels) != stamp, c.rebuilt);
        float maximum = 0.0f;
        const std::vector<float> values = player().levels(maximum);
        // 2 s of audio: about one level per 1/10 s or finer, all within the maximum.
        EXPECT_GE(values.size(), 20u);
        EXPECT_GT(maximum, 0.0f);
        EXPECT_LE(*std::max_element(values.begin(), values.end()), maximum);
    }
}

// The weighting button takes effect at once: the live engine is rebuilt
// with it, and a paused project maps again where it stands.
TEST_F(PlaybackWindow, WeightingButtonActsAtOnceLiveAndOnAPausedProject) {
    window_->startSession();
    ASSERT_TRUE(waitFor([&] { return test::mapsArrived(*window_, 2); }));
    const auto liveWeighting = [&] {
        engine::Weighting weighting = engine::Weighting::None;
        window_->session().engineHost().withEngine(
            [&](const engine::AcousticEngine& e) { weighting = e.settings().weighting; });
        return weighting;
    };
    EXPECT_EQ(liveWeighting(), engine::Weighting::None);
    window_->renderControls().weightingButton().click(); // Z -> A
    ASSERT_TRUE(waitFor([&] {
        return liveWeighting() == engine::Weighting::A && !window_->controller().busy() &&
               window_->controller().realTimeRunning();
    }));

    ASSERT_TRUE(openAndWait());
    const double here = player().audioPosition_s();
    const uint64_t maps = player().mapCount();
    window_->renderControls().weightingButton().click(); // A -> C
    ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && settled(); }));
    EXPECT_EQ(state(), app::PlaybackState::Paused);
    EXPECT_NEAR(player().audioPosition_s(), here, 1.5 / 48000.0);
    EXPECT_TRUE(peakNear(player().lastPeak(), 0.25, 0.25));
}

// A project opened while the live camera runs stops it and takes the
// picture; F5 gives the picture back to the live camera.
TEST_F(PlaybackWindow, ProjectAndRealTimeTakeTurnsWithThePicture) {
    window_->startSession();
    ASSERT_TRUE(waitFor([&] { return test::mapsArrived(*window_, 2); }));
    ASSERT_TRUE(openAndWait());
    ASSERT_TRUE(waitFor(
        [&] { return !window_->controller().realTimeRunning() && !window_->controller().busy(); }));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_FALSE(window_->mapView().isVisible());

    QTest::keyClick(window_.get(), Qt::Key_F5);
    // Real time reports running from its worker; the window follows on its next tick.
    ASSERT_TRUE(waitFor([&] {
        return window_->controller().realTimeRunning() && window_->mapView().isVisible() &&
               !panel().isVisible();
    }));
    EXPECT_EQ(state(), app::PlaybackState::NoRecord);
    const uint64_t seen = window_->session().engineHost().lastPeak().frame;
    EXPECT_TRUE(waitFor([&] { return test::mapsArrived(*window_, seen + 2); }));
}

TEST_F(PlaybackWindow, UserDelayMovesOnlyWhilePlayingInFiveMillisecondSteps) {
    ASSERT_TRUE(openAndWait());
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(panel().userDelay().milliseconds(), 0) << "paused: no change";
    panel().setTimeScale(1000.0, 0);
    auto* play = panel().findChild<QToolButton*>("PlaybackPlayPause");
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(state(), app::PlaybackState::Playing);
    struct Case {
        Qt::Key key;
        int expected_ms;
    };
    for (const Case& c : {Case{Qt::Key_Right, 5}, Case{Qt::Key_Right, 10}, Case{Qt::Key_Left, 5},
                          Case{Qt::Key_Left, 0}, Case{Qt::Key_Left, -5}}) {
        QTest::keyClick(window_.get(), c.key, Qt::ControlModifier);
        EXPECT_EQ(panel().userDelay().milliseconds(), c.expected_ms);
    }
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(state(), app::PlaybackState::Paused);
}

// The project's video follows the playback position: after every kind of
// move the picture under the map is the pattern camera's frame of the map's
// time plus the video offset (automatic + the user's delay), and a project
// without video shows none.
TEST_F(PlaybackWindow, VideoFollowsPlaySeekStepsAndTheUserDelay) {
    constexpr int kRate = kFilmedRate;
    const sonavirex::test::ProjectSpec spec;
    const std::string& with_video = filmed_;
    const auto shown = [&] { return panel().mapView().picture(); };
    // Everything done and shown: the map's worker, the video's, the panel's poll.
    const auto videoSettled = [&] {
        if (!settled() || !player().video().idle()) {
            return false;
        }
        QTest::qWait(3 * TPlaybackPanel::kPollMs);
        return player().video().idle() && player().idle();
    };
    // The picture shown is the video's frame for the map's time.
    const auto expectPictureOfTheMap = [&](const char* where) {
        SCOPED_TRACE(where);
        const app::VideoPicture& picture = panel().mapView().picture();
        ASSERT_FALSE(picture.bgr.empty());
        const double video_time = player().videoTimeOf(player().mapTime_s());
        const int64_t index =
            std::clamp<int64_t>(int64_t(std::floor(video_time * kRate + 1e-6)), 0, 2 * kRate - 1);
        EXPECT_EQ(video::readFrameIndexPattern(picture.bgr.data(), picture.width, picture.height),
                  index)
            << "map at " << player().mapTime_s() << " s, video at " << video_time << " s";
    };

    window_->openProject(with_video);
    ASSERT_TRUE(waitFor([&] {
        return window_->projectMenu().pending() == 0 && state() == app::PlaybackState::Paused &&
               player().mapCount() > 0 && videoSettled() && !shown().bgr.empty();
    }));
    EXPECT_EQ(shown().width, spec.videoWidth);
    EXPECT_EQ(panel().mapView().composed().width(), spec.videoWidth) << "the map over the picture";
    // Three quarters of a 25 fps frame and 15 ms, less 2 m at 343 m/s.
    EXPECT_NEAR(player().automaticVideoDelay_s(), 0.75 / kRate + 0.015 - 2.0 / 343.0, 1e-6);
    expectPictureOfTheMap("opened");

    // Playing at x 1/2: the picture moves on with the maps.
    panel().setTimeScale(2.0, 0);
    auto* play = panel().findChild<QToolButton*>("PlaybackPlayPause");
    ASSERT_NE(play, nullptr);
    std::vector<int64_t> seen;
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        const app::VideoPicture& picture = shown();
        const int64_t index =
            video::readFrameIndexPattern(picture.bgr.data(), picture.width, picture.height);
        if (seen.empty() || seen.back() != index) {
            seen.push_back(index);
        }
        return seen.size() >= 4 || state() != app::PlaybackState::Playing;
    }));
    EXPECT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "forward only while playing";
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(panel().userDelay().milliseconds(), 10);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(waitFor(videoSettled));
    expectPictureOfTheMap("paused after playing with +10 ms");

    // Seeks back and forth on the bar, then steps.
    TFormTrackBarPlay& bar = panel().bar();
    for (const double fraction : {0.1, 0.9, 0.5, 0.0}) {
        const uint64_t maps = player().mapCount();
        QTest::mouseClick(&bar, Qt::LeftButton, {},
                          QPoint(int(std::lround(bar.width() * fraction)), bar.height() / 2));
        ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && videoSettled(); }));
        expectPictureOfTheMap(fraction == 0.1   ? "seek to 0.1"
                              : fraction == 0.9 ? "seek to 0.9"
                              : fraction == 0.5 ? "seek to 0.5"
                                                : "seek to the start");
    }
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) {
        const uint64_t maps = player().mapCount();
        QTest::keyClick(window_.get(), key);
        ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && videoSettled(); }));
        expectPictureOfTheMap(key == Qt::Key_Right ? "step forward" : "step back");
    }

    // A project without video: the map over black, no picture.
    window_->openProject(project_);
    ASSERT_TRUE(waitFor([&] {
        return window_->projectMenu().pending() == 0 && state() == app::PlaybackState::Paused &&
               player().mapCount() > 0 && videoSettled();
    }));
    EXPECT_TRUE(shown().bgr.empty());
    EXPECT_DOUBLE_EQ(player().automaticVideoDelay_s(), 0.015 - 2.0 / 343.0);
}

} // namespace
} // namespace sonavirex::ui
