// The settings dialogs in the real window: Setup on every page (a picture
// of each kept), OK saves the change to the settings file and rebuilds the
// engine once, Cancel changes nothing, a graphics-processor change alone
// rebuilds nothing; Advanced Settings applies only good values; Help and
// About open from their menu.

#include "app/live/live_engine_host.h"
#include "app/setup/advanced_fields.h"
#include "app/setup/setup_model.h"
#include "infra/ini/ini_document.h"
#include "infra/settings/settings_store.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "ui/form_advanced_settings.h"
#include "ui/form_setup.h"
#include "ui/header_window.h"
#include "ui/help_window.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

class SetupClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SetupDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ini_ = folder_.file("Sonavirex.INI");
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions(), &clock_);
        SettingsValues settings;
        settings.realtime_frame_size = settings.offline_frame_size = 1024;
        settings.grid_size_x = 96;
        settings.grid_size_y = 54;
        ASSERT_TRUE(saveSettings(ini_, settings));
        window_->setSettings(settings, ini_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, 2);
        }));
    }
    void TearDown() override { window_.reset(); }

    uint64_t builds() const { return window_->session().engineHost().builds(); }
    template <typename T>
    T* child(QWidget& parent, const char* name) {
        return parent.findChild<T*>(name);
    }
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
    const QStringList expected = {"Record", "CUDA",        "OpenCL",    "Meteo",
                                  "Video",  "Beamforming", "Mic Array", "About"};
    ASSERT_EQ(pages.count(), expected.size());
    for (int i = 0; i < pages.count(); ++i) {
        EXPECT_EQ(pages.tabText(i), expected[i]);
        pages.setCurrentIndex(i);
        QApplication::processEvents();
        // The driver button and the Voronoi box belong to the array's page.
        EXPECT_EQ(child<QPushButton>(*setup, "InstallDrivers")->isVisible(),
                  expected[i] == "Mic Array");
#ifdef SONAVIREX_ARTEFACT_DIR
        QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
        setup->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/setup-" +
                           QString(expected[i]).replace(' ', '-') + ".png");
#endif
    }
    // The encoders and accelerators shown passed their test on this machine.
    EXPECT_GT(child<QComboBox>(*setup, "HardwareAccelerator")->count(), 0);
    EXPECT_EQ(child<QComboBox>(*setup, "HardwareAccelerator")->itemText(0), "NONE (CPU)");
    press(*setup, "SetupCancel");
}

TEST_F(SetupDialogs, OkSavesTheChangeAndRebuildsTheEngineOnce) {
    const uint64_t before = builds();
    TFormSetup* setup = window_->openSetup();
    QComboBox* frame = child<QComboBox>(*setup, "FreqResolution");
    frame->setCurrentIndex(frame->findData(2048));
    press(*setup, "SetupOk");
    ASSERT_TRUE(waitFor([&] { return builds() == before + 1 && !window_->controller().busy(); }));
    ASSERT_TRUE(waitFor([&] {
        return window_->session().engineHost().withEngine([](const engine::AcousticEngine&) {});
    }));
    int frame_size = 0;
    window_->session().engineHost().withEngine(
        [&](const engine::AcousticEngine& engine) { frame_size = engine.frame().frameSize; });
    EXPECT_EQ(frame_size, 2048);
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    EXPECT_EQ(saved.realtime_frame_size, 2048);
    EXPECT_EQ(saved.offline_frame_size, 2048);
    QTest::qWait(300);
    EXPECT_EQ(builds(), before + 1);
}

TEST_F(SetupDialogs, CancelAndAnUnchangedOkChangeNothing) {
    const uint64_t before = builds();
    const std::string file = fileText(ini_);
    TFormSetup* setup = window_->openSetup();
    QComboBox* frame = child<QComboBox>(*setup, "FreqResolution");
    frame->setCurrentIndex(frame->findData(512));
    child<QCheckBox>(*setup, "EnableOpenCL")->toggle();
    press(*setup, "SetupCancel");
    EXPECT_EQ(window_->settings().realtime_frame_size, 1024);
    setup = window_->openSetup();
    EXPECT_EQ(app::setupChangeMask(app::setupValuesFrom(window_->settings()), setup->values()), 0);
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
    EXPECT_EQ(builds(), before);
    SettingsValues saved;
    loadSettings(IniDocument::parse(fileText(ini_)), saved);
    EXPECT_EQ(saved.enable_opencl, !was);
}

TEST_F(SetupDialogs, AdvancedSettingsApplyOnlyGoodValues) {
    TFormAdvancedSettings* advanced = window_->openAdvancedSettings();
    ASSERT_NE(advanced, nullptr);
    QLineEdit* mu = advanced->field("P_GSS_MU:");
    ASSERT_NE(mu, nullptr);
    auto engineMu = [&] {
        double value = -1.0;
        window_->session().engineHost().withEngine([&](const engine::AcousticEngine& engine) {
            value = engine.listening().parameter(engine::ListeningParameter::GssMu);
        });
        return value;
    };
    EXPECT_EQ(mu->text().toStdString(), app::advancedFieldText(engineMu()));
    struct Case {
        const char* text;
        double engine_value;
        bool marked;
    };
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

TEST_F(SetupDialogs, HelpAndAboutOpenFromTheirMenu) {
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
    EXPECT_FALSE(about->isVisible());
    for (const char* menu : {"&File", "&View", "&Tools", "&Help"}) {
        bool found = false;
        for (QAction* action : window_->menuBar()->actions()) {
            found = found || action->text() == menu;
        }
        EXPECT_TRUE(found) << menu;
    }
}

TEST(HeaderWindow, FadesWithTheProgressAndNeverBrightens) {
    struct Case {
        int percent;
        double current;
        double expected;
    };
    const Case cases[] = {{0, 1.0, 0.8}, {40, 0.8, 0.72}, {20, 0.72, 0.72}, {100, 0.72, 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(headerOpacity(0.8, c.percent, c.current), c.expected, 1e-9) << c.percent;
    }
    EXPECT_EQ(firmwareText(64 + 8 * 2 + 5, 7), "v2.2.5.007");
}

} // namespace
} // namespace sonavirex::ui
