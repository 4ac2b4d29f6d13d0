// The GPU optimisation dialog in the running window, tuning the OpenCL
// back-end on PoCL's CPU device: opened from the Tools menu it starts a run
// by itself, walks the kernels' sizes while maps keep arriving, stores the
// fastest sizes for the device and configuration, and the back-end maps
// with them from then on, the source staying where it was.
#include "app/gpu/gpu_backends.h"
#include "app/setup/setup_model.h"
#include "gpu_window_test_support.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "ui/form_gpu_optimization.h"
#include "ui/gpu_optimization_icon.h"
#include "ui/load_meter.h"
#include "ui/processor_button.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

using test::ManualClock;
using test::mappedBy;

TEST(GpuOptimizationWindow, TunesTheOpenClBackEndAndStoresItsSizes) {
    application();
    sonavirex::test::TempFolder folder;
    const std::string ini = folder.file("Sonavirex.ini");
    ManualClock clock;
    TFormHalcyra window(test::openClOptions(ini), &clock);
    window.show();

    // Before real time: nothing to tune, the entries are off.
    QAction* action = window.findChild<QAction*>("ActionGpuOptimization");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(window.openGpuOptimization(), nullptr);

    window.startSession();
    ASSERT_TRUE(test::waitForMapsBy(window, clock, 3, "GPU: OpenCL"))
        << mappedBy(window).toStdString();
    app::LiveEngineHost& host = window.session().engineHost();
    const app::MapPeak before = host.lastPeak();
    ASSERT_TRUE(waitFor([&] { return action->isEnabled(); }));
    auto* button = window.findChild<QToolButton*>("GpuOptimizeButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "GPU Tune") << "nothing stored yet";
    EXPECT_TRUE(window.gpuMeter().isVisible());
    EXPECT_TRUE(window.gflopsText().endsWith(" GFLOPS")) << window.gflopsText().toStdString();
    EXPECT_TRUE(window.processorButton()
                    .menu()
                    ->findChild<QAction*>("ActionProcessorGpuOptimization")
                    ->isEnabled());

    action->trigger();
    TFormGpuOptimization* dialog = window.gpuOptimization();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "GPU Uptimization->OpenCL");
    EXPECT_FALSE(dialog->windowIcon().isNull());
    EXPECT_FALSE(action->icon().isNull());
    const gpu::TuningSubject subject = [&] {
        gpu::TuningSubject s;
        host.withEngine([&](engine::AcousticEngine& engine) {
            s = app::attachedOpenCl(engine)->tuningSubject();
        });
        return s;
    }();
    EXPECT_TRUE(dialog->consoleText().startsWith(test::tuningConsoleHeading(subject)))
        << dialog->consoleText().toStdString();

    // The run starts by itself and the dialog closes once the sizes are stored.
    std::array<std::vector<int>, 3> tried;
    gpu::OptimizationState end = gpu::OptimizationState::Opened;
    bool sawRunning = false;
    QObject::connect(dialog, &TFormGpuOptimization::closed, [&] {
        end = dialog->model().state();
        for (int k = 0; k < 3; ++k) {
            tried[size_t(k)] = dialog->model().triedSizes(k);
        }
    });
    ASSERT_TRUE(waitFor([&] {
        if (window.gpuOptimization() != nullptr) {
            sawRunning = sawRunning || window.gpuOptimization()->optimizeButton().isChecked();
        }
        return window.gpuOptimization() == nullptr;
    }));
    EXPECT_TRUE(sawRunning);
    ASSERT_EQ(end, gpu::OptimizationState::Saved);

    const std::array<int, 3> stored = test::storedKernelSizes(ini, subject);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // A stored size is one the run tried, and every size tried is one
        // the kernel allows (the first is measured as it is).
        EXPECT_NE(std::find(tried[size_t(k)].begin(), tried[size_t(k)].end(), stored[size_t(k)]),
                  tried[size_t(k)].end());
        for (size_t i = 1; i < tried[size_t(k)].size(); ++i) {
            EXPECT_TRUE(gpu::trialSizeValid(gpu::TuningBackend::OpenCl, int(k), tried[size_t(k)][i],
                                            subject.fftSize, subject.pairs, subject.points));
        }
    }

    // The next maps run with the stored sizes (as far as the device allows)
    // and still put the source where it was.
    const uint64_t seen = host.lastPeak().frame;
    ASSERT_TRUE(waitFor([&] { return mapsArrived(window, seen + 3); }));
    std::array<int, 3> running{};
    host.withEngine(
        [&](engine::AcousticEngine& engine) { app::readOpenClLocalSizes(engine, running); });
    test::expectRunningWithin(running, stored);
    const app::MapPeak after = host.lastPeak();
    EXPECT_EQ(after.column, before.column);
    EXPECT_EQ(after.row, before.row);
    EXPECT_TRUE(mappedBy(window).startsWith("GPU: OpenCL"));
    ASSERT_TRUE(waitFor([&] { return button->text() == "GPU Tuned"; }));
}

// The icon is drawn at every size offered, each a picture on a clear ground.
TEST(GpuOptimizationIcon, DrawnAtEverySize) {
    application();
    const QIcon icon = gpuOptimizationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 32, 64}) {
        SCOPED_TRACE(side);
        ASSERT_TRUE(sizes.contains(QSize(side, side)));
        const QImage image =
            icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners stay clear";
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255) << "the chip covers the middle";
    }
}

} // namespace
} // namespace sonavirex::ui

namespace sonavirex::ui {
namespace {

// Setup's graphics bits: turning OpenCL off drops its back-end (the map
// comes from the CPU, the menu hides it); turning it on again with OpenCL
// chosen installs it anew and the map follows.
TEST(GpuSetupReinstall, OpenClOffThenOnAgain) {
    test::application();
    ManualClock clock;
    TFormHalcyra window(test::openClOptions(), &clock);
    SettingsValues settings;
    settings.enable_opencl = true;
    settings.enable_cuda = false;
    settings.use_opencl = true;
    settings.opencl_device_type_id = 2;
    window.setSettings(settings, "");
    window.show();
    window.startSession();
    ASSERT_TRUE(test::waitForMapsBy(window, clock, 2, "GPU: OpenCL"))
        << mappedBy(window).toStdString();
    app::LiveEngineHost& host = window.session().engineHost();
    QAction* opencl_item = window.processorButton().menu()->actions()[2];

    struct Step {
        const char* name;
        bool enable;
        const char* mapped;
        bool offered;
    };
    for (const Step& step :
         {Step{"off", false, "CPU", false}, Step{"on", true, "GPU: OpenCL", true}}) {
        SCOPED_TRACE(step.name);
        SettingsValues changed = window.settings();
        changed.enable_opencl = step.enable;
        changed.use_opencl = step.enable;
        const uint64_t builds = host.builds();
        window.applySetup(changed, app::kSetupOpenClChanged);
        ASSERT_TRUE(test::waitFor([&] {
            return host.builds() > builds && window.controller().realTimeRunning() &&
                   test::mapsArrived(window, 2) && mappedBy(window).startsWith(step.mapped);
        })) << mappedBy(window).toStdString();
        EXPECT_EQ(host.gpuReport().opencl.installed, step.enable);
        EXPECT_EQ(opencl_item->isVisible(), step.offered);
        EXPECT_EQ(window.processorButton().text(), step.enable ? "OpenCL" : "CPU");
    }
}

} // namespace
} // namespace sonavirex::ui
