// A recorded project maps on the GPU the button chose (OpenCL on PoCL's CPU
// device): the GPU optimisation dialog opened while it plays tunes the
// project's engine and stores the sizes for its configuration; opened
// again, the project's new engine runs with the stored sizes and the
// recorded source stays in its grid cell; Setup turning OpenCL off maps the
// project on the CPU.
#include "app/gpu/gpu_backends.h"
#include "app/setup/setup_model.h"
#include "gpu_window_test_support.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/form_gpu_optimization.h"
#include "ui/load_meter.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"

#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::ManualClock;
using test::mappedBy;
using test::waitFor;

// Source 0.8 m right and 0.45 m up at 2 m: with the window's grid 96x54
// over 1.6 m x 0.9 m half fields it lies a quarter from the left and the top.
bool peakInSourceCell(const app::PlaybackPeak& peak) {
    return peak.width > 0 && std::abs(peak.column - 0.25 * (peak.width - 1)) <= 1.0 &&
           std::abs(peak.row - 0.25 * (peak.height - 1)) <= 1.0;
}

// The project's OpenCL engine found valid sizes for its configuration in
// the settings file when it installed.
bool playbackSizesStored(app::PlaybackPlayer& player) {
    bool stored = false;
    player.withEngine([&](engine::AcousticEngine& engine) {
        const gpu::COpenCLEngine* opencl = app::attachedOpenCl(engine);
        stored = opencl != nullptr && opencl->kernelSizesStored();
    });
    return stored;
}

gpu::TuningSubject playbackSubject(app::PlaybackPlayer& player) {
    gpu::TuningSubject subject;
    player.withEngine([&](engine::AcousticEngine& engine) {
        if (gpu::COpenCLEngine* opencl = app::attachedOpenCl(engine)) {
            subject = opencl->tuningSubject();
        }
    });
    return subject;
}

// The known source recorded for two seconds at 2 m (1024-sample frames),
// and the window with the live session mapping on OpenCL.
class GpuPlaybackTuning : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        sonavirex::test::ProjectSpec spec;
        spec.seconds = 2.0;
        spec.frameSize = 1024;
        spec.sources = {{0.8, -0.45, 2.0, 0.3, 7}};
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "Take", spec);
        ASSERT_FALSE(project_.empty());
        window_ = std::make_unique<TFormHalcyra>(test::openClOptions(ini_), &clock_);
        window_->show();
        window_->startSession();
        ASSERT_TRUE(test::waitForMapsBy(*window_, clock_, 2, "GPU: OpenCL"))
            << mappedBy(*window_).toStdString();
    }

    // Opens the project: paused on its first map, mapped on OpenCL.
    bool openedWithMap() {
        window_->openProject(project_);
        TPlaybackPanel& panel = window_->playback();
        return waitFor([&] {
            return window_->projectMenu().pending() == 0 &&
                   panel.transport().state() == app::PlaybackState::Paused &&
                   panel.player().mapCount() > 0 && panel.player().idle() &&
                   mappedBy(*window_).startsWith("GPU: OpenCL");
        });
    }

    sonavirex::test::TempFolder folder_;
    const std::string ini_ = folder_.file("Sonavirex.ini");
    std::string project_;
    ManualClock clock_;
    std::unique_ptr<TFormHalcyra> window_;
};

// Plays at an eighth of the speed, so a test's work ends well before the
// record does.
void playSlowly(TPlaybackPanel& panel) {
    QComboBox& scale = panel.timeScaleBox();
    const int slow = scale.findText("x 1/8");
    ASSERT_GE(slow, 0);
    scale.setCurrentIndex(slow);
    Q_EMIT scale.activated(slow);
    auto* play = panel.findChild<QToolButton*>("PlaybackPlayPause");
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(panel.transport().state(), app::PlaybackState::Playing);
}

TEST_F(GpuPlaybackTuning, TunesTheProjectsEngineWhichOpensAgainWithTheStoredSizes) {
    TFormHalcyra& window = *window_;
    const std::string& ini = ini_;
    TPlaybackPanel& panel = window.playback();
    app::PlaybackPlayer& player = panel.player();
    ASSERT_TRUE(openedWithMap()) << mappedBy(window).toStdString();
    EXPECT_TRUE(peakInSourceCell(player.lastPeak()))
        << player.lastPeak().column << "," << player.lastPeak().row;
    const gpu::TuningSubject subject = playbackSubject(player);
    ASSERT_FALSE(subject.deviceName.empty());
    EXPECT_FALSE(playbackSizesStored(player)) << "nothing tuned yet";
    auto* tune = window.findChild<QToolButton*>("GpuOptimizeButton");
    ASSERT_NE(tune, nullptr);
    ASSERT_TRUE(waitFor([&] { return tune->text() == "GPU Tune"; }));

    ASSERT_NO_FATAL_FAILURE(playSlowly(panel));

    QAction* action = window.findChild<QAction*>("ActionGpuOptimization");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(waitFor([&] { return action->isEnabled(); }));
    action->trigger();
    TFormGpuOptimization* dialog = window.gpuOptimization();
    ASSERT_NE(dialog, nullptr);
    // The project's configuration (its own array), not the live one's.
    EXPECT_TRUE(dialog->consoleText().startsWith(test::tuningConsoleHeading(subject)))
        << dialog->consoleText().toStdString();
    gpu::OptimizationState end = gpu::OptimizationState::Opened;
    QObject::connect(dialog, &TFormGpuOptimization::closed, [&] { end = dialog->model().state(); });
    ASSERT_TRUE(waitFor([&] { return window.gpuOptimization() == nullptr; }));
    ASSERT_EQ(end, gpu::OptimizationState::Saved);

    const std::array<int, 3> stored = test::storedKernelSizes(ini, subject);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(stored[size_t(k)], 0) << k;
    }

    // Opened again: a new engine, which reads the stored sizes as it installs.
    if (panel.transport().state() == app::PlaybackState::Playing) {
        QTest::mouseClick(panel.findChild<QToolButton*>("PlaybackPlayPause"), Qt::LeftButton);
    }
    panel.unload();
    ASSERT_TRUE(waitFor([&] { return !player.loaded() && player.idle(); }));
    ASSERT_TRUE(openedWithMap()) << mappedBy(window).toStdString();
    EXPECT_TRUE(playbackSizesStored(player));
    EXPECT_TRUE(waitFor([&] { return tune->text() == "GPU Tuned"; }));
    std::array<int, 3> running{};
    ASSERT_TRUE(player.withEngine([&](engine::AcousticEngine& engine) {
        EXPECT_TRUE(app::readOpenClLocalSizes(engine, running));
    }));
    ASSERT_NO_FATAL_FAILURE(test::expectRunningWithin(running, stored));
    EXPECT_TRUE(peakInSourceCell(player.lastPeak()))
        << player.lastPeak().column << "," << player.lastPeak().row;

    // Setup's OpenCL bit reaches the project's engine too: OpenCL turned
    // off, the project is mapped again on the CPU, the source where it was.
    SettingsValues changed = window.settings();
    changed.enable_opencl = false;
    changed.use_opencl = false;
    const uint64_t maps = player.mapCount();
    window.applySetup(changed, app::kSetupOpenClChanged);
    ASSERT_TRUE(waitFor([&] {
        return !player.gpuReport().opencl.installed && player.mapCount() > maps && player.idle() &&
               mappedBy(window) == "CPU";
    })) << mappedBy(window).toStdString();
    EXPECT_EQ(playbackSubject(player).deviceName, "");
    EXPECT_TRUE(peakInSourceCell(player.lastPeak()))
        << player.lastPeak().column << "," << player.lastPeak().row;
}

// While a project plays (the live session stopped for it), the status bar's
// GPU meter and GFLOPS label follow the project's engine, which maps on OpenCL.
TEST_F(GpuPlaybackTuning, StatusBarShowsTheProjectEnginesGpuFigures) {
    TFormHalcyra& window = *window_;
    TPlaybackPanel& panel = window.playback();
    app::PlaybackPlayer& player = panel.player();
    ASSERT_TRUE(openedWithMap()) << mappedBy(window).toStdString();
    EXPECT_FALSE(window.controller().realTimeRunning());

    ASSERT_NO_FATAL_FAILURE(playSlowly(panel));
    ASSERT_TRUE(waitFor([&] {
        return window.gpuMeter().isEnabled() && window.gpuMeter().percent() > 0 &&
               !window.gflopsText().isEmpty();
    })) << window.gpuMeter().percent()
        << " '" << window.gflopsText().toStdString() << "' " << player.gpuRatio();
    EXPECT_GT(player.gpuRatio(), 0.0);
    EXPECT_GT(player.mapGflops(), 0.0);
    // The live engine's last figure stays as it was; the meter moves with the
    // project's maps (their timings differ from map to map).
    auto percentOf = [](double ratio) { return int(gpu::overloadPercent(ratio) + 0.5); };
    const int live = percentOf(window.session().engineHost().gpuRatio());
    EXPECT_TRUE(waitFor([&] {
        const int shown = window.gpuMeter().percent();
        return shown != live && shown == percentOf(player.gpuRatio());
    })) << live
        << " " << window.gpuMeter().percent() << " " << player.gpuRatio();
}

} // namespace
} // namespace sonavirex::ui
