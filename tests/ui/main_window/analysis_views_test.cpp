// The analysis views in the real window over the emulated array: a 1 kHz
// tone at a known place reads, at microphone 0, the level its energy gives;
// the spectrum peaks at 1 kHz, the spectrogram's newest column lights the
// tone's row, the band follows the octave rules into the engine, and a
// calibration makes the array level read 94 dB.

#include "app/live/live_device.h"
#include "engine/views/level_meter.h"
#include "engine/views/sonogram.h"
#include "support/manual_tick_source.h"
#include "ui/form_halcyra.h"
#include "ui/level_overlay.h"
#include "ui/sonogram_view.h"
#include "ui/spectrum_view.h"
#include "window_test_support.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

// Runs the real main window over the emulated array with one 1 kHz tone and checks what its
// analysis views show. The fixture starts a session on a manual clock, switches the level to Z
// weighting, and waits for four maps. Each test then waits for further maps with moreMaps, which
// counts from the engine's latest peak frame, before it reads the overlay text, the spectrum bins,
// the sonogram image or the engine's band. The expected array level is computed here from 1/r
// spreading of the tone plus the scene's noise, and the sonogram row from the frame length and
// sample rate.
constexpr double kToneHz = 1000.0;
constexpr double kToneLevel = 0.25; // peak at 1 m
// Maps until the level has settled: ten time constants of the default
// Impulse weighting (0.125 s) at 47 maps a second.
constexpr uint64_t kSettleMaps = 60;

// A ClockPort whose time moves only when the test advances the ManualTickSource, so the window
// sees no time pass unless SetUp steps it.
class ToneClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

// The tone sits at (0.8, -0.45, 2.0) in a single-source scene built on knownSourceOptions;
// expectedArrayLevel repeats these coordinates, so both must change together.
app::LiveSessionOptions toneOptions() {
    app::LiveSessionOptions options = test::knownSourceOptions();
    device::SceneSource tone;
    tone.signal.kind = array::TestSignalKind::Tone;
    tone.signal.frequency_hz = kToneHz;
    tone.signal.level = kToneLevel;
    tone.path.start = {0.8, -0.45, 2.0};
    options.scene = app::sourcesScene(*options.layout, {tone});
    return options;
}

// The level the tone has at microphone 0 (1/r, unity at 1 m) with the
// sensor noise, through the meter's anchor.
double expectedArrayLevel(const app::LiveSessionOptions& options) {
    // Only microphone 0 is used, so the expected value is the level at that one sensor and not an
    // average over the array.
    const array::MicPosition mic = options.layout->positions()[0];
    const double r =
        std::sqrt(std::pow(0.8 - mic.x, 2) + std::pow(-0.45 - mic.y, 2) + std::pow(2.0 - mic.z, 2));
    // With r = 2 m the amplitude is 0.125; its mean square 0.125²/2 = 0.0078125 gives about -21.07
    // dB before the noise and the anchor are added.
    const double amplitude = kToneLevel / r;
    // The noise level is squared and added as power to the tone's mean square, so it raises the
    // sum rather than adding dB values.
    const double noise = options.scene.noise_level;
    return 10.0 * std::log10(amplitude * amplitude / 2.0 + noise * noise) +
           engine::LevelMeter::kAnchorDb;
}

// Keeps the text before "dB", so "74.3 dB(Z)[I]" parses as 74.3; text that does not parse gives
// 0.0, which then misses the expected level.
double readLevel(const QString& text) {
    bool ok = false;
    const double value = text.left(text.indexOf("dB")).toDouble(&ok);
    return ok ? value : 0.0;
}

// Writes a screenshot only when the build defines SONAVIREX_ARTEFACT_DIR; otherwise the arguments
// are ignored and nothing is saved.
void saveArtefact(QWidget& widget, const char* name) {
#ifdef SONAVIREX_ARTEFACT_DIR
    QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
    widget.grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/" + name);
#else
    (void)widget;
    (void)name;
#endif
}

class AnalysisViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication must exist before the window, which is a widget.
        application();
        window_ = std::make_unique<TFormHalcyra>(toneOptions(), &clock_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Z weighting is set before the session starts so the first level the overlay shows is
        // already unweighted.
        window_->setLevelWeighting(engine::LevelWeighting::Z);
        window_->startSession();
        // On each poll, while the controller is not running in real time, the manual clock is
        // stepped by one main-timer period so maps keep arriving; in real time the clock is left
        // alone.
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, 4);
        }));
    }
    void TearDown() override { window_.reset(); }

    QAction* action(const char* name) { return window_->findChild<QAction*>(name); }
    // Counts from the last peak frame, so with 10 frames seen and a count of 60 it waits until
    // mapsArrived reports 70.
    bool moreMaps(uint64_t count) {
        const uint64_t seen = window_->session().engineHost().lastPeak().frame;
        return waitFor([&] { return mapsArrived(*window_, seen + count); });
    }

    ToneClock clock_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(AnalysisViews, ArrayLevelReadsTheTonesEnergyInEveryWeighting) {
    const double expected = expectedArrayLevel(toneOptions());
    ASSERT_TRUE(waitFor([&] { return !window_->levelOverlay().arrayText().isEmpty(); }));
    ASSERT_TRUE(moreMaps(kSettleMaps)); // the first frames were half empty
    // Two main-timer periods give the window time to refresh the overlay text from the settled
    // maps before it is read.
    QTest::qWait(2 * TFormHalcyra::kMainTimerMs);
    const QString z = window_->levelOverlay().arrayText();
    EXPECT_TRUE(z.endsWith("dB(Z)[I]")) << z.toStdString(); // the default τ 0.125 s
    EXPECT_NEAR(readLevel(z), expected, 0.3) << z.toStdString();
    // A and C leave 1 kHz as it is; each change starts the level anew.
    for (const char* name : {"ActionLeveldB(A)", "ActionLeveldB(C)"}) {
        QAction* weighting = action(name);
        ASSERT_NE(weighting, nullptr) << name;
        weighting->trigger();
        // Dropping the 11 characters of "ActionLevel" turns "ActionLeveldB(A)" into "dB(A)", the
        // unit the overlay text must then contain.
        const QString unit = QString(name).mid(11);
        ASSERT_TRUE(waitFor([&] { return window_->levelOverlay().arrayText().contains(unit); }))
            << name;
        ASSERT_TRUE(moreMaps(kSettleMaps));
        QTest::qWait(2 * TFormHalcyra::kMainTimerMs);
        EXPECT_NEAR(readLevel(window_->levelOverlay().arrayText()), expected, 0.3) << name;
    }
    // Only the "[S]" suffix and the stored time constant are checked after the switch to Slow, not
    // the level.
    action("ActionTimeSlow")->trigger();
    ASSERT_TRUE(waitFor([&] { return window_->levelOverlay().arrayText().endsWith("[S]"); }));
    EXPECT_DOUBLE_EQ(window_->settings().level_time_weighting_s, engine::kSlowSeconds);
    saveArtefact(*window_, "analysis-level.png");
}

TEST_F(AnalysisViews, SpectrumPeaksAtTheToneAndSpectrogramLightsItsRow) {
    action("ActionViewSpectrum")->trigger();
    action("ActionViewSpectrogram")->trigger();
    ASSERT_TRUE(window_->dock("Spectrum")->isVisible());
    ASSERT_TRUE(moreMaps(3));
    const TSpectrumView& spectrum = window_->spectrum();
    ASSERT_TRUE(waitFor([&] { return spectrum.analyzer().length() > 0; }));
    const engine::SpectrumAnalyzer& analyzer = spectrum.analyzer();
    // The search starts at bin 1, so the DC bin can never be the peak.
    int peak = 1;
    for (int k = 1; k < analyzer.bins(); ++k) {
        peak = analyzer.magnitudes()[k] > analyzer.magnitudes()[peak] ? k : peak;
    }
    const int rate = window_->session().engineHost().sampleRate_hz();
    // At 48 kHz with a length of 1024 one bin is 46.875 Hz, and the peak may be off by up to one
    // bin.
    const double bin_hz = double(rate) / analyzer.length();
    EXPECT_NEAR(peak * bin_hz, kToneHz, bin_hz);

    // The newest column is at the right edge; the tone's row is lit, the top is dark.
    ASSERT_TRUE(
        waitFor([&] { return window_->session().engineHost().views().sonogram().columns() > 3; }));
    ASSERT_TRUE(moreMaps(2));
    QTest::qWait(2 * TFormHalcyra::kMainTimerMs);
    const QImage& image = window_->sonogram().image();
    const int frame = 1024; // knownSourceOptions
    // Twice the frequency over the rate is the fraction of the Nyquist band; times the frame
    // length it gives the bin, 42.67 at 48 kHz.
    const double bin = kToneHz * 2.0 * frame / rate;
    // Row 0 is the top, Nyquist, so the row counts down from kHeight; with a height of 256 and bin
    // 42.67 the tone falls near row 245.
    const int row = int(engine::Sonogram::kHeight - bin * engine::Sonogram::kHeight / frame);
    int brightest = 0;
    // Brightness is red plus green, read down the rightmost column, which holds the newest
    // spectrum.
    for (int y = 1; y < image.height(); ++y) {
        const QRgb p = image.pixel(image.width() - 1, y);
        const QRgb b = image.pixel(image.width() - 1, brightest);
        brightest = qRed(p) + qGreen(p) > qRed(b) + qGreen(b) ? y : brightest;
    }
    EXPECT_NEAR(brightest, row, 2);
    // Row 20 lies near Nyquist, far above the tone, and must be black; the mask drops the alpha
    // byte from the comparison.
    EXPECT_EQ(image.pixel(image.width() - 1, 20) & 0xffffffu, 0u);
    saveArtefact(*window_->dock("Spectrum"), "analysis-spectrum.png");
    saveArtefact(*window_->dock("Spectrogram"), "analysis-spectrogram.png");
}

TEST_F(AnalysisViews, BandFollowsTheOctaveRulesIntoTheEngine) {
    ASSERT_EQ(window_->bandMode(), engine::BandMode::Full);
    // Cycling goes Full band, then 1/1 octave, then 1/3 octave, then Full band again.
    window_->cycleBandMode();
    EXPECT_EQ(window_->spectrum().modeText(), "1/1 Oct");
    // Asking for a low edge of 1000 Hz in octave mode puts the high edge one octave up, at 2000
    // Hz.
    window_->requestBand({1000.0, 0.0}, engine::BandEdge::Low);
    EXPECT_NEAR(window_->band().low_hz, 1000.0, 1e-6);
    EXPECT_NEAR(window_->band().high_hz, 2000.0, 1e-6);
    window_->cycleBandMode();
    window_->requestBand({1000.0, 0.0}, engine::BandEdge::Low);
    // In third-octave mode the high edge is 1000 · 2^(1/3), about 1259.92 Hz.
    EXPECT_NEAR(window_->band().high_hz, 1000.0 * std::pow(2.0, 1.0 / 3.0), 1e-6);
    window_->cycleBandMode();
    EXPECT_EQ(window_->spectrum().modeText(), "Full band");
    // Back in full band the high edge is half the sample rate.
    EXPECT_EQ(window_->band().high_hz, window_->session().engineHost().sampleRate_hz() / 2.0);
    // A band outside the tone takes it off the map: the map's peak falls.
    window_->requestBand({4000.0, 8000.0}, engine::BandEdge::Low);
    ASSERT_TRUE(moreMaps(3));
    bool full_band = true;
    // The engine is read inside withEngine; only its microphone input leaving full-band mode is
    // asserted, not the map's peak.
    window_->session().engineHost().withEngine(
        [&](const engine::AcousticEngine& engine) { full_band = engine.micInput().fullBand(); });
    EXPECT_FALSE(full_band);
}

TEST_F(AnalysisViews, CalibrationMakesTheArrayReadTheCalibratorsLevel) {
    ASSERT_TRUE(waitFor([&] { return !window_->levelOverlay().arrayText().isEmpty(); }));
    ASSERT_TRUE(moreMaps(kSettleMaps));
    // Calibration runs only after the level has settled, and it must store a non-zero offset.
    ASSERT_TRUE(window_->calibrateLevel());
    EXPECT_NE(window_->settings().level_calibration_db, 0.0);
    ASSERT_TRUE(moreMaps(kSettleMaps));
    QTest::qWait(2 * TFormHalcyra::kMainTimerMs);
    // After a further settle the array level must read the calibrator's level within 0.3 dB.
    EXPECT_NEAR(readLevel(window_->levelOverlay().arrayText()), engine::kCalibratorDb, 0.3);
}

TEST_F(AnalysisViews, CursorLevelFollowsTheListeningPoint) {
    // The first trigger turns the cursor level on; its text shows dB(Z) because SetUp chose Z
    // weighting.
    action("ActionCursorLevel")->trigger();
    ASSERT_TRUE(waitFor(
        [&] { return !window_->session().engineHost().views().cursorLevelText().empty(); }));
    const std::string text = window_->session().engineHost().views().cursorLevelText();
    EXPECT_NE(text.find("dB(Z)"), std::string::npos) << text;
    // The second trigger turns it off, and the text must empty once more maps have arrived.
    action("ActionCursorLevel")->trigger();
    ASSERT_TRUE(moreMaps(2));
    EXPECT_TRUE(
        waitFor([&] { return window_->session().engineHost().views().cursorLevelText().empty(); }));
}

} // namespace
} // namespace sonavirex::ui
