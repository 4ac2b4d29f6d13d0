// Setup's CUDA page on a runtime with two devices (the host emulation):
// the list names both with their reports, choosing the second reinstalls
// the CUDA back-end on it and the map follows; an index beyond the list
// installs device 0 and the page shows that device without calling it a
// change.
#include "app/setup/setup_model.h"
#include "gpu/cuda/cuda_host_emulation.h"
#include "gpu_window_test_support.h"
#include "support/manual_tick_source.h"
#include "ui/form_setup.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::ManualClock;
using test::mappedBy;

TEST(GpuSetupCudaDevice, ChoosesTheDeviceAndFallsBackToTheFirst) {
    test::application();
    app::LiveSessionOptions options = test::knownSourceOptions();
    options.gpu.enableOpenCl = false;
    options.gpu.enableCuda = true;
    gpu::CudaEmulationSetup two;
    two.devices = 2;
    two.deviceNames = {"Card A", "Card B"};
    options.gpu.cudaTable = &gpu::cudaHostEmulation(two);
    options.gpu.cudaTimeout = std::chrono::milliseconds(60000);
    options.gpu_selected = engine::GpuKind::Cuda;
    ManualClock clock;
    TFormHalcyra window(options, &clock);
    SettingsValues settings;
    settings.enable_opencl = false;
    settings.enable_cuda = true;
    settings.use_cuda = true;
    window.setSettings(settings, "");
    window.show();
    window.startSession();
    app::LiveEngineHost& host = window.session().engineHost();
    auto mapsOn = [&](const char* mapped) {
        return test::waitForMapsBy(window, clock, 2, mapped, test::MappedByMatch::Whole);
    };
    ASSERT_TRUE(mapsOn("GPU: Cuda #1 'Card A'")) << mappedBy(window).toStdString();

    struct Step {
        const char* name;
        int stored;      // the index the window holds before Setup opens
        int shownEntry;  // the entry the page shows for it
        int chosenEntry; // the entry picked before "OK"
        int storedAfter; // the index "OK" leaves
        const char* mapped;
    };
    const Step steps[] = {
        {"second device", 0, 0, 1, 1, "GPU: Cuda #2 'Card B'"},
        {"beyond the list, untouched", 5, 0, 0, 5, "GPU: Cuda #1 'Card A'"},
        {"beyond the list, second chosen", 5, 0, 1, 1, "GPU: Cuda #2 'Card B'"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (window.settings().cuda_device != step.stored) {
            // Setup's own path for an index it did not list.
            SettingsValues changed = window.settings();
            changed.cuda_device = step.stored;
            const uint64_t builds = host.builds();
            window.applySetup(changed, app::kSetupCudaChanged);
            ASSERT_TRUE(test::waitFor(
                [&] { return host.builds() > builds && window.controller().realTimeRunning(); }));
            ASSERT_TRUE(mapsOn("GPU: Cuda #1 'Card A'")) << mappedBy(window).toStdString();
        }
        TFormSetup* setup = window.openSetup();
        ASSERT_NE(setup, nullptr);
        auto* list = setup->findChild<QComboBox*>("CudaDevice");
        auto* details = setup->findChild<QPlainTextEdit*>("CudaDeviceDetails");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(details, nullptr);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), "[GPU0] Card A");
        EXPECT_EQ(list->itemText(1), "[GPU1] Card B");
        EXPECT_EQ(list->currentIndex(), step.shownEntry);
        EXPECT_TRUE(details->toPlainText().startsWith("Device name: Card A\n"))
            << details->toPlainText().toStdString();
        list->setCurrentIndex(step.chosenEntry);
        EXPECT_TRUE(details->toPlainText().startsWith(
            step.chosenEntry == 0 ? "Device name: Card A\n" : "Device name: Card B\n"));
        const int expectedMask = step.storedAfter != step.stored ? app::kSetupCudaChanged : 0;
        EXPECT_EQ(app::setupChangeMask(app::setupValuesFrom(window.settings()), setup->values()),
                  expectedMask);
        const uint64_t builds = host.builds();
        setup->findChild<QPushButton*>("SetupOk")->click();
        EXPECT_EQ(window.settings().cuda_device, step.storedAfter);
        if (expectedMask != 0) {
            ASSERT_TRUE(test::waitFor(
                [&] { return host.builds() > builds && window.controller().realTimeRunning(); }));
        }
        ASSERT_TRUE(mapsOn(step.mapped)) << mappedBy(window).toStdString();
        EXPECT_EQ(host.builds(), expectedMask != 0 ? builds + 1 : builds);
    }
}

} // namespace
} // namespace sonavirex::ui
