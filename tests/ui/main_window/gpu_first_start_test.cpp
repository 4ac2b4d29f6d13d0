// The first start's processor choice in the running window: with a CUDA
// back-end that installs (the host emulation of the runtime) CUDA maps and
// OpenCL is switched off for later starts; on later starts, or without
// CUDA, the loaded choice stays.
#include "gpu/cuda/cuda_host_emulation.h"
#include "gpu_window_test_support.h"
#include "support/manual_tick_source.h"
#include "ui/processor_button.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::ManualClock;

TEST(GpuFirstStart, ChoosesCudaWhenItInstallsElseKeepsTheLoadedChoice) {
    struct Case {
        const char* name;
        bool firstStart;
        bool cuda; // the emulated runtime is there
        const char* mapped;
        bool openClAfter;
    };
    const Case cases[] = {
        {"first start with cuda", true, true, "GPU: Cuda #1", false},
        {"later start with cuda", false, true, "GPU: OpenCL #1", true},
        {"first start without cuda", true, false, "GPU: OpenCL #1", true},
    };
    test::application();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::LiveSessionOptions options = test::openClOptions();
        options.gpu.enableCuda = c.cuda;
        options.gpu.cudaTable = c.cuda ? &gpu::cudaHostEmulation({}) : nullptr;
        options.gpu.cudaTimeout = std::chrono::milliseconds(60000);
        ManualClock clock;
        TFormHalcyra window(options, &clock);
        SettingsValues settings;
        settings.first_start = c.firstStart;
        settings.enable_opencl = true;
        settings.enable_cuda = c.cuda;
        settings.use_opencl = true;
        settings.opencl_device_type_id = 2;
        window.setSettings(settings, "");
        window.show();
        window.startSession();
        ASSERT_TRUE(test::waitForMapsBy(window, clock, 3, c.mapped))
            << test::mappedBy(window).toStdString();
        EXPECT_EQ(window.settings().enable_opencl, c.openClAfter);
        EXPECT_EQ(window.processorButton().selection().useCuda, !c.openClAfter);
        EXPECT_FALSE(window.settings().first_start);
    }
}

} // namespace
} // namespace sonavirex::ui
