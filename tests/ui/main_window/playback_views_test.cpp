// The analysis views follow the project that plays: a recorded 1 kHz tone
// lights the spectrum, the spectrogram, the level readout and the "Src:"
// spectrum of the directional microphone aimed at it, while the live array
// hears only noise; giving the picture back to the live map gives the views
// back too.

#include "engine/listening/listening_selection.h"
#include "engine/views/sonogram.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/level_overlay.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "ui/sonogram_view.h"
#include "ui/spectrum_view.h"
#include "window_test_support.h"

#include <QAction>
#include <QDockWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

constexpr double kToneHz = 1000.0;
constexpr int kFrame = 1024;
const array::MicPosition kSource{0.8f, -0.45f, 2.0f};

int peakBin(const engine::SpectrumAnalyzer& analyzer) {
    int peak = 1;
    for (int k = 1; k < analyzer.bins(); ++k) {
        peak = analyzer.magnitudes()[k] > analyzer.magnitudes()[peak] ? k : peak;
    }
    return peak;
}

TEST(PlaybackViews, FollowTheProjectThatPlays) {
    application();
    sonavirex::test::TempFolder folder;
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 3.0;
    spec.frameSize = kFrame;
    sonavirex::test::ScenePoint tone;
    tone.x_m = kSource.x;
    tone.y_m = kSource.y;
    tone.z_m = kSource.z;
    tone.kind = array::TestSignalKind::Tone; // 1 kHz
    spec.sources = {tone};
    const std::string project = sonavirex::test::writeSceneProject(folder.path(), "Tone", spec);
    ASSERT_FALSE(project.empty());

    TFormHalcyra window(test::knownSourceOptions());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.startSession(); // the live array hears a noise source
    ASSERT_TRUE(waitFor([&] { return test::mapsArrived(window, 2); }));
    for (const char* name :
         {"ActionViewSpectrum", "ActionViewSpectrogram", "ActionViewSource Spectrum"}) {
        QAction* view = window.findChild<QAction*>(name);
        ASSERT_NE(view, nullptr) << name;
        view->trigger();
    }
    EXPECT_FALSE(window.analysingProject());
    TPlaybackPanel& panel = window.playback();
    app::PlaybackPlayer& player = panel.player();
    window.openProject(project);
    ASSERT_TRUE(waitFor([&] {
        return window.projectMenu().pending() == 0 && player.loaded() && player.mapCount() > 0 &&
               player.idle() && panel.transport().state() == app::PlaybackState::Paused;
    }));
    EXPECT_TRUE(window.analysingProject());
    // Listen to the directional microphone aimed at the recorded source.
    ASSERT_TRUE(player.withEngine([](engine::AcousticEngine& engine) {
        engine.listening().setListeningPoint(kSource);
        engine.listening().select(engine::kListenDirectional);
    }));
    auto* play = panel.findChild<QToolButton*>("PlaybackPlayPause");
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    const uint64_t frames = player.views().frames();
    ASSERT_TRUE(waitFor([&] {
        return player.views().frames() > frames + 20 && player.views().sonogram().columns() > 20 &&
               window.sourceSpectrum().sourceCaption() == "Src: Directional mic";
    })) << player.views().frames()
        << " frames, " << player.views().sonogram().columns() << " columns, "
        << window.sourceSpectrum().sourceCaption().toStdString();
    QTest::qWait(3 * TFormHalcyra::kMainTimerMs); // the window's timer shows them

    const int rate = player.sampleRate_hz();
    ASSERT_GT(rate, 0);
    // The live array hears noise: a peak at the tone is the record's.
    for (TSpectrumView* view : {&window.spectrum(), &window.sourceSpectrum()}) {
        const engine::SpectrumAnalyzer& analyzer = view->analyzer();
        ASSERT_GT(analyzer.length(), 0);
        const double bin_hz = double(rate) / analyzer.length();
        EXPECT_NEAR(peakBin(analyzer) * bin_hz, kToneHz, bin_hz)
            << view->objectName().toStdString();
    }
    const QString level = window.levelOverlay().arrayText();
    EXPECT_TRUE(level.contains("dB(")) << level.toStdString();
    // The spectrogram's newest column lights the tone's row.
    const QImage& image = window.sonogram().image();
    const double bin = kToneHz * 2.0 * kFrame / rate;
    const int row = int(engine::Sonogram::kHeight - bin * engine::Sonogram::kHeight / kFrame);
    int brightest = 0;
    for (int y = 1; y < image.height(); ++y) {
        const QRgb p = image.pixel(image.width() - 1, y);
        const QRgb b = image.pixel(image.width() - 1, brightest);
        brightest = qRed(p) + qGreen(p) > qRed(b) + qGreen(b) ? y : brightest;
    }
    EXPECT_NEAR(brightest, row, 2);
#ifdef SONAVIREX_ARTEFACT_DIR
    window.grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/playback-views.png");
#endif
    QTest::mouseClick(play, Qt::LeftButton); // pause
    panel.hide();
    EXPECT_FALSE(window.analysingProject());
}

} // namespace
} // namespace sonavirex::ui
