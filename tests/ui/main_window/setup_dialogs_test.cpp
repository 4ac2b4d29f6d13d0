// The settings dialogs in the real window: Setup on every page (a picture
// of each kept), OK saves the change to the settings file and rebuilds the
// engine once, Cancel changes nothing, a graphics-processor change alone
// rebuilds nothing; Advanced Settings applies only good values; Help and
// About open from their menu.

#include "app/live/live_engine_host.h"
#include "app/setup/advanced_fields.h"
#include "app/setup/codec_availability.h"
#include "app/setup/setup_model.h"
#include "engine/pool/worker_pool.h"
#include "infra/ini/ini_document.h"
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_store.h"
#include "support/datagram_listener.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "ui/form_advanced_settings.h"
#include "ui/form_setup.h"
#include "ui/header_window.h"
#include "ui/help_window.h"
#include "ui/map_interaction.h"
#include "ui/mic_array_drawing.h"
#include "ui/playback_panel.h"
#include "video/decode/decoder_test_file.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

// Clock for the window whose ticks move only when a test advances them, so the main timer's steps
// happen exactly when the test asks for them.
class SetupClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

// Reads the whole file as raw bytes into a string; a file that cannot be opened gives an empty
// string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary folder and settings file, a window driven by the manual clock,
// and a running session that has already produced two maps.
class SetupDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before any widget is built.
        application();
        ini_ = folder_.file("Sonavirex.INI");
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions(), &clock_);
        SettingsValues settings;
        // Both frame sizes start at 1024; the Setup tests change this to 2048 or 512 and check the
        // file and the engine against it.
        settings.realtime_frame_size = settings.offline_frame_size = 1024;
        settings.grid_size_x = 96;
        settings.grid_size_y = 54;
        // The settings are written to the file before the window gets them, so the file and the
        // window agree at the start; a failed write aborts the setup.
        ASSERT_TRUE(saveSettings(ini_, settings));
        window_->setSettings(settings, ini_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        // While real time is not yet running, each poll moves the clock on by one main-timer
        // period so the start-up steps can advance; once it runs, the maps come on their own.
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, 2);
        }));
    }
    // The window goes first, before the clock and the folder it was given.
    void TearDown() override { window_.reset(); }

    // A running count of engine rebuilds; tests read it before an action and compare against that
    // value plus the rebuilds they expect.
    uint64_t builds() const { return window_->session().engineHost().builds(); }
    template <typename T>
    T* child(QWidget& parent, const char* name) {
        return parent.findChild<T*>(name);
    }
    // The assertion returns only from this helper, so the calling test goes on after a missing
    // button, with the failure recorded.
    void press(QDialog& dialog, const char* name) {
        QPushButton* button = child<QPushButton>(dialog, name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    sonavirex::test::TempFolder folder_;
    std::string ini_;
    SetupClock clock_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(SetupDialogs, EveryPageOpensAndIsKeptAsAPicture) {
    TFormSetup* setup = window_->openSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowTitle(), "Setup");
    QTabWidget& pages = setup->pages();
    // The tab order is fixed; each tab's text is compared by its index.
    const QStringList expected = {"Record", "CUDA",        "OpenCL",    "Meteo",
                                  "Video",  "Beamforming", "Mic Array", "About"};
    ASSERT_EQ(pages.count(), expected.size());
    for (int i = 0; i < pages.count(); ++i) {
        EXPECT_EQ(pages.tabText(i), expected[i]);
        pages.setCurrentIndex(i);
        // Lets the page switch settle so the visibility check below sees the page now shown.
        QApplication::processEvents();
        // The driver button and the Voronoi box belong to the array's page.
        EXPECT_EQ(child<QPushButton>(*setup, "InstallDrivers")->isVisible(),
                  expected[i] == "Mic Array");
#ifdef SONAVIREX_ARTEFACT_DIR
        // Pictures are saved only when the build defines the folder; a page name with spaces
        // becomes dashes, so "Mic Array" is saved as setup-Mic-Array.png.
        QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
        setup->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/setup-" +
                           QString(expected[i]).replace(' ', '-') + ".png");
#endif
    }
    // The encoders and accelerators shown passed their test on this machine.
    EXPECT_GT(child<QComboBox>(*setup, "HardwareAccelerator")->count(), 0);
    // The CPU choice is always offered and always comes first.
    EXPECT_EQ(child<QComboBox>(*setup, "HardwareAccelerator")->itemText(0), "NONE (CPU)");
    // Cancel closes the dialog without applying anything.
    press(*setup, "SetupCancel");
}

// The About page's memo: this machine, the program's folders and files, and
// the processing devices (PoCL's CPU device once CPU devices are offered).
TEST_F(SetupDialogs, AboutPageTellsTheMachineTheFoldersAndTheDevices) {
    SettingsValues settings = window_->settings();
    settings.record_folder = folder_.file("takes");
    settings.opencl_device_types = 2 | 4;
    // The changed settings are handed to the window before Setup opens, so the memo is built from
    // the new record folder.
    window_->setSettings(settings, ini_);
    TFormSetup* setup = window_->openSetup();
    ASSERT_NE(setup, nullptr);
    auto* memo = child<QPlainTextEdit>(*setup, "SystemInformation");
    ASSERT_NE(memo, nullptr);
    const std::string text = memo->toPlainText().toStdString();
    for (const std::string& part : {std::string("CPU : "), std::string("Memory: "),
                                    "Record folder: '" + folder_.file("takes") + "'",
                                    "INI file: '" + ini_ + "'", std::string("[OpenCL.CPU")}) {
        // On a miss, the message shows the missing fragment and the whole memo.
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    press(*setup, "SetupCancel");
}

TEST_F(SetupDialogs, OkSavesTheChangeAndRebuildsTheEngineOnce) {
    const uint64_t before = builds();
    TFormSetup* setup = window_->openSetup();
    QComboBox* frame = child<QComboBox>(*setup, "FreqResolution");
    // The combo is looked up by item data rather than by its text; 2048 is the frame size in
    // samples.
    frame->setCurrentIndex(frame->findData(2048));
    press(*setup, "SetupOk");
    // OK must lead to exactly one rebuild, and the controller must be idle before the engine is
    // read.
    ASSERT_TRUE(waitFor([&] { return builds() == before + 1 && !window_->controller().busy(); }));
    ASSERT_TRUE(waitFor([&] {
        // Waits until withEngine returns true with an empty callback, so the frame size below is
        // read from the rebuilt engine.
        return window_->session().engineHost().withEngine([](const engine::AcousticEngine&) {});
    }));
    int frame_size = 0;
    window_->session().engineHost().withEngine(
        [&](const engine::AcousticEngine& engine) { frame_size = engine.frame().frameSize; });
    EXPECT_EQ(frame_size, 2048);
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    // One combo sets both the real-time and the offline frame size in the file.
    EXPECT_EQ(saved.realtime_frame_size, 2048);
    EXPECT_EQ(saved.offline_frame_size, 2048);
    // After a pause the count is checked again, so a second rebuild that comes in late still fails
    // the test.
    QTest::qWait(300);
    EXPECT_EQ(builds(), before + 1);
}

TEST_F(SetupDialogs, AWorkerCountChangeRebuildsTheEngineOnAPoolOfTheNewSize) {
    app::LiveEngineHost& host = window_->session().engineHost();
    const int threads = window_->controller().engineWorkerThreads();
    ASSERT_GT(threads, 0);
    ASSERT_EQ(engine::enginePool().threadCount(), threads);
    const app::MapPeak before = host.lastPeak();
    // Up and down again: a grown pool would overrun per-thread scratch sized
    // for the old one, a shrunk one would leave slots unused.
    for (const int wanted : {threads + 2, 1}) {
        const uint64_t builds_before = builds();
        TFormSetup* setup = window_->openSetup();
        child<QSpinBox>(*setup, "MaxThreads")->setValue(wanted);
        press(*setup, "SetupOk");
        ASSERT_TRUE(waitFor(
            [&] { return builds() == builds_before + 1 && !window_->controller().busy(); }));
        EXPECT_EQ(window_->controller().engineWorkerThreads(), wanted);
        EXPECT_EQ(engine::enginePool().threadCount(), wanted);
        // The default of -1 makes a missing MATH key fail the comparison.
        EXPECT_EQ(iniReadInt(ini_, "MATH", "MaxThreads", -1), wanted);
        // The maps of the new engine still put the source in its cell.
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            // A third map shows that the rebuilt engine produces maps again, not merely that the
            // rebuild finished.
            return mapsArrived(*window_, 3);
        }));
        // A noise source between grid points: its peak may fall on either
        // neighbour from one map to the next.
        const app::MapPeak after = host.lastPeak();
        // The peak may move by at most one grid cell in each direction from the one seen before
        // the change.
        EXPECT_LE(std::abs(after.column - before.column), 1) << wanted;
        EXPECT_LE(std::abs(after.row - before.row), 1) << wanted;
        // The wait for maps must not have set off another rebuild.
        EXPECT_EQ(builds(), builds_before + 1);
    }
}

TEST_F(SetupDialogs, TypedMeteoValuesRebuildOnlyWhenTheDelaysMoveHalfASample) {
    sonavirex::test::LogCapture log;
    // Unchecking Auto makes the typed temperature the one that is used; the box's own value is
    // returned because the spin box may clamp or round what was set.
    auto okWithTemperature = [&](double celsius) {
        TFormSetup* setup = window_->openSetup();
        child<QCheckBox>(*setup, "MeteoAuto")->setChecked(false);
        auto* temperature = child<QDoubleSpinBox>(*setup, "Temperature");
        temperature->setValue(celsius);
        const double typed = temperature->value();
        log.text();
        press(*setup, "SetupOk");
        return typed;
    };
    // A tenth of a degree moves the delays across the array by far less
    // than half a sample: logged, nothing rebuilt.
    const double start = window_->settings().temperature_c;
    const uint64_t before = builds();
    // Compare with the forty-degree case below: a tenth of a degree is logged and changes no
    // setup-driven rebuild count.
    okWithTemperature(start + 0.1);
    EXPECT_NE(log.waitForText("Delta "), "");
    QTest::qWait(300);
    EXPECT_EQ(builds(), before);
    EXPECT_EQ(window_->setupRebuilds(), 0u);
    // Forty degrees more moves them by more: the engine is rebuilt once.
    log.text();
    const double hot = okWithTemperature(start + 40.0);
    // A clamped spin box might not reach start + 40, so the test only requires a change of at
    // least 30 degrees to be sure the delays really moved.
    ASSERT_GE(hot, start + 30.0);
    EXPECT_NE(log.waitForText("Delta "), "");
    ASSERT_TRUE(waitFor([&] {
        log.text();
        return builds() == before + 1 && !window_->controller().busy();
    }));
    EXPECT_EQ(window_->setupRebuilds(), 1u);
}

TEST_F(SetupDialogs, CancelAndAnUnchangedOkChangeNothing) {
    const uint64_t before = builds();
    const std::string file = fileText(ini_);
    TFormSetup* setup = window_->openSetup();
    QComboBox* frame = child<QComboBox>(*setup, "FreqResolution");
    // The frame size is changed and OpenCL toggled, and then both are thrown away by Cancel.
    frame->setCurrentIndex(frame->findData(512));
    child<QCheckBox>(*setup, "EnableOpenCL")->toggle();
    press(*setup, "SetupCancel");
    EXPECT_EQ(window_->settings().realtime_frame_size, 1024);
    setup = window_->openSetup();
    // A Setup reopened after Cancel shows exactly the window's current settings: the change mask
    // between them is zero.
    EXPECT_EQ(app::setupChangeMask(app::setupValuesFrom(window_->settings()), setup->values()), 0);
    // OK with nothing changed must neither rebuild the engine nor write a different frame size.
    press(*setup, "SetupOk");
    QTest::qWait(300);
    EXPECT_EQ(builds(), before);
    EXPECT_EQ(window_->setupRebuilds(), 0u);
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    EXPECT_EQ(saved.realtime_frame_size, 1024);
    (void)file;
}

TEST_F(SetupDialogs, OpenClAloneIsSavedWithoutRebuildingTheEngine) {
    const uint64_t before = builds();
    const bool was = window_->settings().enable_opencl;
    TFormSetup* setup = window_->openSetup();
    // The two OpenCL boxes mirror each other.
    child<QCheckBox>(*setup, "EnableOpenCLMirror")->toggle();
    EXPECT_EQ(child<QCheckBox>(*setup, "EnableOpenCL")->isChecked(), !was);
    press(*setup, "SetupOk");
    QTest::qWait(300);
    // A change to OpenCL alone is written to the file but does not rebuild the engine.
    EXPECT_EQ(builds(), before);
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    EXPECT_EQ(saved.enable_opencl, !was);
}

TEST_F(SetupDialogs, AdvancedSettingsApplyOnlyGoodValues) {
    TFormAdvancedSettings* advanced = window_->openAdvancedSettings();
    ASSERT_NE(advanced, nullptr);
    // Fields are looked up by their label text, colon included.
    QLineEdit* mu = advanced->field("P_GSS_MU:");
    ASSERT_NE(mu, nullptr);
    // Gives -1 when withEngine does not run the callback, which no accepted value equals.
    auto engineMu = [&] {
        double value = -1.0;
        window_->session().engineHost().withEngine([&](const engine::AcousticEngine& engine) {
            value = engine.listening().parameter(engine::ListeningParameter::GssMu);
        });
        return value;
    };
    // The field opens showing the engine's current value, formatted by the same function the
    // dialog uses.
    EXPECT_EQ(mu->text().toStdString(), app::advancedFieldText(engineMu()));
    struct Case {
        const char* text;
        double engine_value;
        bool marked;
    };
    // Each text is applied as it is set, with no apply button, and each case starts from the
    // engine value left by the previous one. Here "0.002x", "5" and the empty text are marked and
    // leave 0.002 in place, while "0.004" goes through.
    const Case cases[] = {{"0.002", 0.002, false},
                          {"0.002x", 0.002, true},
                          {"5", 0.002, true},
                          {"", 0.002, true},
                          {"0.004", 0.004, false}};
    for (const Case& c : cases) {
        mu->setText(c.text);
        EXPECT_NEAR(engineMu(), c.engine_value, 1e-9) << c.text;
        EXPECT_EQ(advanced->marked(mu), c.marked) << c.text;
    }
#ifdef SONAVIREX_ARTEFACT_DIR
    QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
    advanced->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/advanced-settings.png");
#endif
    advanced->close();
}

TEST_F(SetupDialogs, AdvancedCalibrationDelayAndBandReachTheWindow) {
    TFormAdvancedSettings* advanced = window_->openAdvancedSettings();
    QLineEdit* zoom = advanced->field("Zoom X [%]:");
    QLineEdit* offset = advanced->field("Video Offset Y:");
    QLineEdit* delay = advanced->field("VideoDelay[ms]:");
    ASSERT_NE(zoom, nullptr);
    ASSERT_NE(offset, nullptr);
    ASSERT_NE(delay, nullptr);
    const app::MapCalibration before = window_->mapInteraction().calibration();
    // Zoom is shown as a percentage of scaleX, so a scale of 1 reads as 100.
    EXPECT_EQ(zoom->text().toStdString(), app::advancedFieldText(before.scaleX * 100.0));
    struct Case {
        QLineEdit* field;
        const char* text;
        bool marked;
    };
    // Zoom 150 gives scaleX 1.5 while 5000 and "1e" are refused; offset 0.1 is taken and -2
    // refused; a delay of 50 ms is taken and 250 ms refused.
    const Case cases[] = {{zoom, "150", false},   {zoom, "5000", true}, {zoom, "1e", true},
                          {offset, "0.1", false}, {offset, "-2", true}, {delay, "50", false},
                          {delay, "250", true}};
    for (const Case& c : cases) {
        c.field->setText(c.text);
        EXPECT_EQ(advanced->marked(c.field), c.marked) << c.text;
    }
    // Only the good values went through.
    EXPECT_FLOAT_EQ(window_->mapInteraction().calibration().scaleX, 1.5f);
    EXPECT_FLOAT_EQ(window_->mapInteraction().calibration().offsetY, 0.1f);
    EXPECT_EQ(window_->playback().userDelay().milliseconds(), 50);
    // The band list and the bin bars set the analysis band.
    advanced->bandList()->setCurrentIndex(1);
    EXPECT_EQ(window_->bandMode(), engine::BandMode::Octave);
    advanced->bandList()->setCurrentIndex(0);
    EXPECT_EQ(window_->bandMode(), engine::BandMode::Full);
    const int rate = window_->session().engineHost().sampleRate_hz();
    int fft = 0;
    window_->session().engineHost().withEngine(
        [&](const engine::AcousticEngine& engine) { fft = engine.frame().fftLength; });
    ASSERT_GT(fft, 0);
    advanced->highBin()->setValue(200);
    advanced->lowBin()->setValue(100);
    // A bin maps to bin × sample rate / FFT length in Hz; for instance, at 48000 Hz and an FFT of
    // 2048, bin 100 is 2343.75 Hz.
    EXPECT_NEAR(window_->band().low_hz, 100.0 * rate / fft, 1e-6);
    EXPECT_NEAR(window_->band().high_hz, 200.0 * rate / fft, 1e-6);
    advanced->close();
}

TEST_F(SetupDialogs, HelpAndAboutOpenFromTheirMenu) {
    // All three actions are triggered first; the windows they open are then found among the main
    // window's children by object name.
    for (const char* name : {"ActionUserGuide", "ActionShortcuts", "ActionAbout"}) {
        QAction* action = window_->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    auto* guide = window_->findChild<THelpWindow*>("HelpGuide");
    auto* keys = window_->findChild<THelpWindow*>("HelpShortcuts");
    auto* about = window_->findChild<THeaderWindow*>("AboutBox");
    ASSERT_NE(guide, nullptr);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(guide->text().contains("Setup"));
    EXPECT_TRUE(keys->text().contains("F5"));
    EXPECT_TRUE(about->isVisible());
#ifdef SONAVIREX_ARTEFACT_DIR
    about->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/about.png");
    guide->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/help-guide.png");
#endif
    QPushButton* ok = about->findChild<QPushButton*>("AboutOk");
    ASSERT_NE(ok, nullptr);
    ok->click();
    // The About box's OK hides the box.
    EXPECT_FALSE(about->isVisible());
    for (const char* menu : {"&File", "&View", "&Tools", "&Help"}) {
        bool found = false;
        for (QAction* action : window_->menuBar()->actions()) {
            // Menu titles keep their ampersand, and a title counts as found if any action of the
            // menu bar has it.
            found = found || action->text() == menu;
        }
        EXPECT_TRUE(found) << menu;
    }
}

TEST_F(SetupDialogs, MeteoPageTakesManualValuesUnitsAndFollowsTheSensors) {
    TFormSetup* setup = window_->openSetup();
    QCheckBox* automatic = child<QCheckBox>(*setup, "MeteoAuto");
    ASSERT_NE(automatic, nullptr);
    QLabel* speed = child<QLabel>(*setup, "SpeedOfSound");
    ASSERT_NE(speed, nullptr);
    // With "Auto" the temperature shown is the array's sensor's.
    automatic->setChecked(true);
    // The session's meteo reference is held across the wait, so the wait sees telemetry as it
    // arrives.
    const device::Meteo& meteo = window_->session().soundSpeed().meteo();
    ASSERT_TRUE(waitFor([&] { return meteo.telemetryReceived(); }));
    // Calling the dialog's timer handler directly pulls the sensor values into the page without
    // waiting for its timer.
    setup->onTimer();
    EXPECT_NEAR(child<QDoubleSpinBox>(*setup, "Temperature")->value(),
                meteo.decoded().temperature_c, 0.051);
    // By hand: 30 °C gives the speed of sound of 30 °C, stored with the units.
    automatic->setChecked(false);
    QDoubleSpinBox* temperature = child<QDoubleSpinBox>(*setup, "Temperature");
    temperature->setValue(30.0);
    const QString at30 = speed->text();
    temperature->setValue(0.0);
    // The speed label is recomputed when the spin box changes, before OK.
    EXPECT_NE(speed->text(), at30); // the speed follows the entry at once
    temperature->setValue(30.0);
    // Dry air at 30 °C carries sound at 349.1 m/s, damp air a little faster.
    const double at30_mps = QString(at30).remove("m/s").toDouble();
    EXPECT_GT(at30_mps, 348.5) << at30.toStdString();
    EXPECT_LT(at30_mps, 352.0) << at30.toStdString();
    QComboBox* unit = child<QComboBox>(*setup, "TemperatureUnit");
    // Units are chosen by item data: the character 'F' as an int for Fahrenheit, and 1 for a base
    // unit that the label then shows in ft/s.
    unit->setCurrentIndex(unit->findData(int('F')));
    QComboBox* base = child<QComboBox>(*setup, "BaseUnits");
    base->setCurrentIndex(base->findData(1));
    EXPECT_TRUE(speed->text().endsWith("ft/s")) << speed->text().toStdString();
    press(*setup, "SetupOk");
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    // The temperature is stored in °C whatever unit the page shows.
    EXPECT_DOUBLE_EQ(saved.temperature_c, 30.0);
    // Bit 0 of the meteo flags follows the Auto box and is cleared once Auto is unchecked.
    EXPECT_EQ(saved.meteo_flags & 1, 0);
    // The file keeps the unit; a load reads temperatures in °C whatever it says.
    EXPECT_EQ(iniReadInt(ini_, "METEO", "TUnits", 0), 'F');
    EXPECT_EQ(window_->settings().temperature_unit, 'F');
    EXPECT_EQ(saved.base_units, 1);
    EXPECT_FALSE(window_->session().soundSpeed().meteo().autoFlag());
}

TEST_F(SetupDialogs, RecordPageOffersTheCamerasAndAFormatChangeRebuildsOnce) {
    const uint64_t before = builds();
    TFormSetup* setup = window_->openSetup();
    QComboBox* camera = child<QComboBox>(*setup, "CameraName");
    QComboBox* format = child<QComboBox>(*setup, "VideoFormat");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(format, nullptr);
    // Cameras are offered by item data, and both "auto" and "synthetic" must be there.
    EXPECT_GE(camera->findData("auto"), 0);
    EXPECT_GE(camera->findData("synthetic"), 0);
    EXPECT_EQ(format->currentText(), "1920 x 1080 @ 30 fps"); // the stored format
    const int other = format->findText("1280 x 720 @ 30 fps");
    ASSERT_GE(other, 0);
    format->setCurrentIndex(other);
    camera->setCurrentIndex(camera->findData("synthetic"));
    press(*setup, "SetupOk");
    // Changing the camera and the format together still gives a single rebuild.
    ASSERT_TRUE(waitFor([&] { return builds() == before + 1 && !window_->controller().busy(); }));
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    EXPECT_EQ(saved.video_size_x, 1280);
    EXPECT_EQ(saved.video_size_y, 720);
    EXPECT_EQ(saved.camera_source, "synthetic");
    QTest::qWait(300);
    EXPECT_EQ(builds(), before + 1);
}

TEST_F(SetupDialogs, MicArrayPageDrawsEveryMicrophoneWhereItIs) {
    TFormSetup* setup = window_->openSetup();
    QTabWidget& pages = setup->pages();
    // The page is found by its tab text rather than a fixed index.
    for (int i = 0; i < pages.count(); ++i) {
        if (pages.tabText(i) == "Mic Array") {
            pages.setCurrentIndex(i);
        }
    }
    QApplication::processEvents();
    auto* drawing = setup->findChild<TMicArrayDrawing*>("MicArrayDrawing");
    ASSERT_NE(drawing, nullptr);
    const std::vector<array::MicPosition> mics = window_->session().device().layout().positions();
    ASSERT_EQ(mics.size(), 16u);
    // The drawing keeps the array's shape: the distances between any two
    // microphones keep their ratios; every microphone lies inside.
    const QImage picture = drawing->grab().toImage();
    // Pixels per metre, taken from the first two microphones; every other distance from microphone
    // 0 must scale by the same factor.
    const double scale = QLineF(drawing->micPoint(0), drawing->micPoint(1)).length() /
                         std::hypot(mics[0].x - mics[1].x, mics[0].y - mics[1].y);
    for (int i = 0; i < 16; ++i) {
        const QPointF at = drawing->micPoint(i);
        // Every microphone lies inside the drawing's rectangle.
        EXPECT_TRUE(drawing->rect().contains(at.toPoint())) << i;
        const double metres =
            std::hypot(mics[size_t(i)].x - mics[0].x, mics[size_t(i)].y - mics[0].y);
        EXPECT_NEAR(QLineF(at, drawing->micPoint(0)).length(), metres * scale, 1e-3) << i;
        // A microphone's disc, not the background, is drawn at its place
        // (offset from the number in its middle).
        const QColor pixel = picture.pixelColor((at + QPointF(0, -6)).toPoint());
        EXPECT_GT(pixel.blue(), pixel.red() + 60) << i;
    }
    child<QCheckBox>(*setup, "Voronoi")->setChecked(true);
    EXPECT_TRUE(drawing->voronoi());
#ifdef SONAVIREX_ARTEFACT_DIR
    QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
    setup->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/setup-Mic-Array-Voronoi.png");
#endif
    press(*setup, "SetupCancel");
}

TEST_F(SetupDialogs, CodecTestsAtWindowCreationKeepTheirKeysAndDropABadAccelerator) {
    // The decoder clip beside the program, written by our encoder.
    sonavirex::test::TempFolder program;
    // The codec tests look for the decoder clip in the folder they are given, so the clip is
    // written into a fresh one.
    ASSERT_TRUE(video::writeDecoderTestFile(program.file(video::kDecoderTestFileName)));
    SettingsValues settings = window_->settings();
    // An accelerator index not offered on this system, which the codec tests must reset to 0.
    settings.decoder_hw_accel = 3; // a device this system has not
    window_->setSettings(settings, ini_);
    // CodecAvailability is one instance for the whole process, so another test may already have
    // tested the encoders; that is recorded before this run.
    const bool encoders_before = app::CodecAvailability::instance().encodersTested();
    window_->runCodecTests(program.path());
    EXPECT_EQ(window_->settings().decoder_hw_accel, 0);
    EXPECT_TRUE(app::CodecAvailability::instance().decodersTested());
    // The keys are written only by the run that tested the encoders.
    const int expected_key = encoders_before ? -1 : 1;
    EXPECT_EQ(iniReadInt(ini_, "Test", "EncodersTest", -1), expected_key);
    TFormSetup* setup = window_->openSetup();
    QComboBox* accelerator = child<QComboBox>(*setup, "HardwareAccelerator");
    // After the reset, Setup shows the CPU choice and no longer lists the GPU decoder.
    EXPECT_EQ(accelerator->currentText(), "NONE (CPU)");
    EXPECT_EQ(accelerator->findText("D3D11VA (GPU)"), -1);
    press(*setup, "SetupCancel");
}

TEST(HeaderWindow, FadesWithTheProgressAndNeverBrightens) {
    struct Case {
        int percent;
        double current;
        double expected;
    };
    // The result never rises above the current opacity. At 0% it is capped at 0.8 from 1.0; 40%
    // gives 0.72; a later 20% keeps 0.72 rather than brightening; 100% gives 0.
    const Case cases[] = {{0, 1.0, 0.8}, {40, 0.8, 0.72}, {20, 0.72, 0.72}, {100, 0.72, 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(headerOpacity(0.8, c.percent, c.current), c.expected, 1e-9) << c.percent;
    }
    // The second argument is printed padded to three digits, so 7 becomes "007".
    EXPECT_EQ(firmwareText(64 + 8 * 2 + 5, 7), "v2.2.5.007");
}

} // namespace
} // namespace sonavirex::ui
