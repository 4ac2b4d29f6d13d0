// Advanced Settings' service row in the real window, with an array on the
// (emulated) USB bus: Debug times the processing path, Clear empties the
// sample ring through its reader, List USB writes the bus to the log, Reset
// restarts the array's devices and the stream goes on, Firmware shows what
// each device runs, TEST draws the layout, and the play-device list is the
// listening panel's.

#include "app/live/live_engine_host.h"
#include "app/mapview/map_maxima.h"
#include "device/connection/firmware_update.h"
#include "device/emulator/emulated_array.h"
#include "device/emulator/scene_signal.h"
#include "device/protocol/protocol_constants.h"
#include "support/datagram_listener.h"
#include "ui/form_advanced_settings.h"
#include "ui/form_setup.h"
#include "ui/listening_panel.h"
#include "ui/map_interaction.h"
#include "ui/mic_array_drawing.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

class AdvancedService : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        app::LiveSessionOptions options = test::knownSourceOptions();
        device::EmulatorConfig config;
        config.layout = options.layout;
        config.paced = true;
        bus_ = std::make_unique<device::EmulatedArray>(config);
        bus_->setSignal(std::make_shared<device::SceneSignal>(options.scene));
        options.usb_bus = bus_.get();
        options.array_request = {}; // the array on the bus
        window_ = std::make_unique<TFormHalcyra>(options, &clock_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        ASSERT_FALSE(window_->session().device().emulated());
        ASSERT_TRUE(mapsGoOn());
        first_ = host().lastPeak();
        ASSERT_TRUE(waitFor([&] { return window_->listeningPanel().devicesListed(); }));
        advanced_ = window_->openAdvancedSettings();
        ASSERT_NE(advanced_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        bus_.reset();
    }

    app::LiveEngineHost& host() { return window_->session().engineHost(); }
    // Three more maps, real time started again by the clock if it stopped.
    bool mapsGoOn() {
        const uint64_t seen = window_->controller().realTimeRunning() ? host().lastPeak().frame : 0;
        return waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, seen + 3);
        });
    }
    // A noise source between grid points: its peak may fall on either
    // neighbour from one map to the next.
    void expectSourceInItsCell() {
        EXPECT_LE(std::abs(host().lastPeak().column - first_.column), 1);
        EXPECT_LE(std::abs(host().lastPeak().row - first_.row), 1);
    }
    // Waits as waitFor does, reading the log meanwhile: a datagram socket
    // that nobody reads drops what comes once its queue is full.
    bool waitReading(const std::function<bool()>& done) {
        return waitFor([&] {
            log_.text();
            return done();
        });
    }
    void press(const char* name) {
        log_.text();
        auto* button = advanced_->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    sonavirex::test::LogCapture log_;
    test::ManualClock clock_;
    std::unique_ptr<device::EmulatedArray> bus_;
    std::unique_ptr<TFormHalcyra> window_;
    TFormAdvancedSettings* advanced_ = nullptr;
    app::MapPeak first_;
};

TEST_F(AdvancedService, DebugTimesTheProcessingPathWhileTicked) {
    auto* debug = advanced_->findChild<QCheckBox*>("AdvancedDebug");
    ASSERT_NE(debug, nullptr);
    EXPECT_FALSE(debug->isChecked());
    EXPECT_EQ(host().timedFrames(), 0u);
    debug->setChecked(true);
    ASSERT_TRUE(waitReading([&] { return host().timedFrames() >= 2; }));
    EXPECT_NE(log_.waitForText("Frame Time: engine "), "");
    debug->setChecked(false);
    EXPECT_FALSE(host().debugTiming());
}

TEST_F(AdvancedService, ClearEmptiesTheRingThroughItsReaderAndMappingGoesOn) {
    const uint64_t blocks = window_->controller().processedBlocks();
    press("AdvancedClear");
    ASSERT_TRUE(waitReading([&] { return window_->controller().sampleRingClears() == 1; }));
    EXPECT_NE(log_.waitForText("Sample ring cleared: "), "");
    ASSERT_TRUE(mapsGoOn());
    EXPECT_GT(window_->controller().processedBlocks(), blocks);
    expectSourceInItsCell();
}

TEST_F(AdvancedService, ListUsbWritesEveryDeviceOfTheBusToTheLog) {
    press("AdvancedListUsb");
    ASSERT_TRUE(waitReading([&] { return window_->session().usbListings() == 1; }));
    const size_t devices = bus_->enumerate().size();
    ASSERT_GT(devices, 0u);
    char id[32];
    std::snprintf(id, sizeof id, "ID - %04x:", unsigned(device::kArrayVendorId));
    const std::string text = log_.waitForText(std::to_string(devices) + " devices\n");
    EXPECT_NE(text.find("Device[0]\n"), std::string::npos) << text;
    EXPECT_NE(text.find(id), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("MANUFACTURER - ") + device::kArrayMakerString),
              std::string::npos)
        << text;
}

TEST_F(AdvancedService, ResetRestartsTheArraysDevicesAndTheStreamGoesOn) {
    press("AdvancedReset");
    ASSERT_TRUE(waitReading([&] { return window_->session().device().usbResets() == 1; }));
    EXPECT_TRUE(window_->session().device().lastUsbResetOk());
    EXPECT_NE(log_.waitForText("USB reset: OK"), "");
    ASSERT_TRUE(mapsGoOn());
    expectSourceInItsCell();
}

TEST_F(AdvancedService, FirmwareTestAndPlayDevicesOpenWhatTheyName) {
    press("AdvancedFirmware");
    auto* firmware = window_->findChild<QMessageBox*>("FirmwareInfo");
    ASSERT_NE(firmware, nullptr);
    const QString supported =
        QString::fromStdString(device::firmwareVersionText(device::kSupportedFirmwareVersion));
    EXPECT_TRUE(firmware->text().contains("Device 0: firmware " + supported))
        << firmware->text().toStdString();
    firmware->close();

    press("AdvancedTest");
    auto* drawing = window_->findChild<TMicArrayDrawing*>("MicArrayTestDrawing");
    ASSERT_NE(drawing, nullptr);
    QApplication::processEvents();
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(drawing->rect().contains(drawing->micPoint(i).toPoint())) << i;
    }

    // The outputs listed are the listening panel's, and a choice reaches it.
    QComboBox* play = advanced_->playDevices();
    QComboBox& panel = window_->listeningPanel().deviceBox();
    ASSERT_EQ(play->count(), panel.count());
    for (int i = 0; i < play->count(); ++i) {
        EXPECT_EQ(play->itemText(i), panel.itemText(i));
    }
    EXPECT_EQ(play->currentIndex(), panel.currentIndex());
    const int last = play->count() - 1;
    play->setCurrentIndex(last);
    Q_EMIT play->activated(last);
    EXPECT_EQ(panel.currentIndex(), last);
    EXPECT_EQ(window_->listeningPanel().playDevice(),
              panel.itemData(last).toString().toStdString());
}

// "Button1": the virtual microphones placed before are removed and new ones
// stand on the map's maxima, the first (strongest) on the source's peak.
TEST_F(AdvancedService, MaximaButtonPutsVirtualMicrophonesOnThePeaks) {
    app::EngineMapTargets& targets = window_->mapInteraction().targets();
    ASSERT_TRUE(targets.addVirtualMic(targets.nextFreeVirtualMicId(), -0.9f, 0.5f));
    ASSERT_EQ(targets.virtualMics().size(), 1u);
    press("AdvancedMaximaMics");
    EXPECT_NE(log_.waitForText("Virtual microphones on the map's maxima: "), "");
    const std::vector<app::PlacedMic> placed = targets.virtualMics();
    ASSERT_GE(placed.size(), 1u);
    EXPECT_LE(placed.size(), size_t(app::kMaximaMicLimit));
    for (const app::PlacedMic& mic : placed) {
        EXPECT_FALSE(std::abs(mic.x_m + 0.9f) < 1e-3f && std::abs(mic.y_m - 0.5f) < 1e-3f)
            << "the earlier microphone is gone";
    }
    // The strongest maximum is the source's peak (0.8 m, -0.45 m at 2 m);
    // one grid cell there is 2 * halfWidth / 96 wide.
    float half_x = 0.0f;
    float half_y = 0.0f;
    float distance = 0.0f;
    ASSERT_TRUE(targets.planeExtent(half_x, half_y, distance));
    const float cell_x = 2.0f * half_x * distance / 96.0f;
    const float cell_y = 2.0f * half_y * distance / 54.0f;
    EXPECT_NEAR(placed.front().x_m, 0.8f, 1.5f * cell_x);
    EXPECT_NEAR(placed.front().y_m, -0.45f, 1.5f * cell_y);
    ASSERT_TRUE(mapsGoOn());
    expectSourceInItsCell();
}

TEST_F(AdvancedService, SetupRecordPageSaysSoWhileTheArrayIsNotConnected) {
    TFormSetup* setup = window_->openSetup();
    auto* missing = setup->findChild<QLabel*>("NotConnected");
    auto* info = setup->findChild<QLabel*>("ControllerInfo");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(info, nullptr);
    const QString firmware =
        "Firmware version: " +
        QString::fromStdString(device::firmwareVersionText(device::kSupportedFirmwareVersion));
    EXPECT_TRUE(missing->isHidden());
    EXPECT_TRUE(info->text().contains(firmware)) << info->text().toStdString();
    // The dialog's own timer follows the array away and back.
    bus_->unplug(0);
    ASSERT_TRUE(waitReading([&] { return !missing->isHidden(); }));
    EXPECT_EQ(missing->text(), "Sonavirex Acoustic Camera is not connected!");
    EXPECT_EQ(info->text(), "Sonavirex Acoustic Camera is not connected!");
    bus_->replug(0);
    // The up time shows "-" until the array's first telemetry after the
    // replug has arrived, which can take a while on a loaded machine.
    ASSERT_TRUE(waitReading([&] {
        clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
        return missing->isHidden() && info->text().contains("Up time: 0:00:");
    })) << info->text().toStdString();
    EXPECT_TRUE(info->text().contains(firmware)) << info->text().toStdString();
    setup->reject();
}

} // namespace
} // namespace sonavirex::ui
